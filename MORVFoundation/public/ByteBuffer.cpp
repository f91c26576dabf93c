/*
 * Grants memory in rounded sizes and builds a growable byte buffer on top of it. Capacity records
 * the granted size, not the requested one, so small appends often fit without a new block. Size
 * stays between 0 and capacity, and both fit a signed 32-bit field because larger grants are
 * refused.
 */
#include "MORVFoundation/public/ByteBuffer.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>

namespace MORV {

namespace {
constexpr uint64_t kSmallest = 128;
constexpr uint64_t kPagedFrom = 0x100000;
constexpr uint64_t kPage = 4096;
} // namespace

uint32_t PooledSize(uint64_t requested)
{
    uint64_t granted;
    if (requested < kSmallest) {
        granted = kSmallest;
    } else if (requested < kPagedFrom) {
        // Doubles from 128 until the request fits: 129 gives 256, 1000 gives 1024, and 1024 stays
        // 1024.
        granted = kSmallest;
        while (granted < requested)
            granted <<= 1;
    } else {
        // Adds a whole page before rounding down, so an exact multiple grows too: 0x100000 and
        // 0x100001 both give 0x101000.
        granted = (requested + kPage) & ~(kPage - 1);
    }
    if (granted > static_cast<uint64_t>(INT32_MAX))
        return 0;
    return static_cast<uint32_t>(granted);
}

void* AllocatePooled(uint32_t requested, uint32_t& granted)
{
    granted = PooledSize(requested);
    if (granted == 0)
        return nullptr;
    return std::malloc(granted);
}

void FreePooled(void* block)
{
    std::free(block);
}

ByteBuffer::ByteBuffer() : mData(nullptr), mCapacity(0), mSize(0) {}

ByteBuffer::~ByteBuffer()
{
    if (mData != nullptr)
        FreePooled(mData);
}

MorvError ByteBuffer::Append(const void* source, int32_t n)
{
    if (n < 0)
        return kMorvBadArgument;
    // Subtracting cannot overflow, as size never exceeds capacity; mSize + n could.
    if (n > mCapacity - mSize) {
        // At least doubling keeps repeated appends cheap. With capacity 128, size 100 and n 50,
        // the larger of 256 and 150 is requested.
        const uint64_t wanted = std::max<uint64_t>(2ull * static_cast<uint64_t>(mCapacity),
                                                   static_cast<uint64_t>(mSize) + static_cast<uint64_t>(n));
        if (wanted > static_cast<uint64_t>(INT32_MAX))
            return kMorvOutOfMemory;
        uint32_t granted = 0;
        uint8_t* block = static_cast<uint8_t*>(AllocatePooled(static_cast<uint32_t>(wanted), granted));
        if (block == nullptr)
            return kMorvOutOfMemory;
        // The old block is freed only after the new one exists and holds the content, so a failed
        // allocation changes nothing.
        if (mSize > 0)
            std::memcpy(block, mData, static_cast<size_t>(mSize));
        if (mData != nullptr)
            FreePooled(mData);
        mData = block;
        mCapacity = static_cast<int32_t>(granted);
    }
    if (n > 0) {
        if (source != nullptr)
            std::memmove(mData + mSize, source, static_cast<size_t>(n));
        else
            std::memset(mData + mSize, 0, static_cast<size_t>(n));
    }
    mSize += n;
    return kMorvSuccess;
}

MorvError ByteBuffer::Reallocate(int32_t n)
{
    if (n < 0)
        return kMorvBadArgument;
    mSize = 0;
    // The comparison is with the granted capacity: after a request for 100 the capacity is 128, so
    // 128 keeps the block and another 100 replaces it.
    if (n == mCapacity)
        return kMorvSuccess;
    if (mData != nullptr)
        FreePooled(mData);
    mData = nullptr;
    mCapacity = 0;
    uint32_t granted = 0;
    uint8_t* block = static_cast<uint8_t*>(AllocatePooled(static_cast<uint32_t>(n), granted));
    if (block == nullptr)
        return kMorvOutOfMemory;
    mData = block;
    mCapacity = static_cast<int32_t>(granted);
    return kMorvSuccess;
}

MorvError ByteBuffer::SetSize(int32_t n)
{
    if (n < 0 || n > mCapacity)
        return kMorvBadArgument;
    mSize = n;
    return kMorvSuccess;
}

MorvError ByteBuffer::EraseFront(int32_t n)
{
    if (n == 0)
        return kMorvSuccess;
    if (n < 0 || n > mCapacity || n > mSize)
        return kMorvBadArgument;
    if (n == mSize) {
        mSize = 0;
        return kMorvSuccess;
    }
    // The two ranges can overlap, which memmove allows and memcpy does not.
    std::memmove(mData, mData + n, static_cast<size_t>(mSize - n));
    mSize -= n;
    return kMorvSuccess;
}

void ByteBuffer::Swap(ByteBuffer& other)
{
    std::swap(mData, other.mData);
    std::swap(mCapacity, other.mCapacity);
    std::swap(mSize, other.mSize);
}

} // namespace MORV
