#pragma once

#include <cstdint>

#include "MORVFoundation/public/MorvError.h"

namespace MORV {

// The one size policy of property lists, byte buffers and the BGRA image:
// below 128 bytes 128; below 1 MiB the smallest power of two not below the
// request; from 1 MiB on (request + 4096) rounded down to a multiple of 4096.
// Computed in 64 bits; 0 when the grant would not fit an i32 field.
uint32_t PooledSize(uint64_t requested);

// Allocates (malloc) the size the policy grants for the request and writes
// that size to granted (also when the allocation fails). Null when the heap
// refuses or the grant would exceed what an i32 capacity holds. Free the
// block with FreePooled (or free).
void* AllocatePooled(uint32_t requested, uint32_t& granted);
void FreePooled(void* block);

// A growable, owning byte buffer. Not copyable as a value.
class ByteBuffer {
public:
    ByteBuffer();
    ~ByteBuffer();
    ByteBuffer(const ByteBuffer&) = delete;
    ByteBuffer& operator=(const ByteBuffer&) = delete;

    uint8_t* GetData() const { return mData; }
    int32_t GetSize() const { return mSize; }
    int32_t GetCapacity() const { return mCapacity; }
    // Size 0, memory kept.
    void Reset() { mSize = 0; }

    // Appends n bytes from source, or n zero bytes when source is null.
    // 0, 2 for n < 0, or 13 when memory cannot be had (buffer unchanged).
    MorvError Append(const void* source, int32_t n);
    // Frees and allocates anew when n differs from the capacity; size 0;
    // the content is not kept. 0, or 13 (then no memory is held).
    MorvError Reallocate(int32_t n);
    // 0, or 2 when n < 0 or n > capacity (size unchanged).
    MorvError SetSize(int32_t n);
    // Drops the first n bytes. 0, or 2 for n < 0, n > capacity or n > size.
    MorvError EraseFront(int32_t n);

    // Exchanges the contents of two buffers.
    void Swap(ByteBuffer& other);

private:
    uint8_t* mData;
    int32_t mCapacity;
    int32_t mSize;
};

} // namespace MORV
