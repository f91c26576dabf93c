// A growable array of face records behind a single pointer. The pointer is
// null for the empty array, or points to a heap block that holds a header
// {allocation table, end, capacity end} followed by the record slots. A block
// is allocated and freed only through the table stored in it, so an array can
// be handed to code that never saw that table.
//
// The handle is a plain value: copying it copies the pointer, and nothing is
// freed unless destroy() or assign() is called.
#pragma once

#include <cstddef>
#include <cstdint>

#include "detection/detector/FaceRecord.h"

class FaceRecordArray {
public:
    using iterator = FaceRecord*;
    using const_iterator = const FaceRecord*;

    FaceRecordArray() = default;

    // A new empty block of the given capacity. Capacity 0 with the default
    // table (or a null table) gives the null handle; capacity 0 with another
    // table gives a block of capacity 1, so that the table survives.
    static FaceRecordArray create(const FaceRecordAllocator* table, std::size_t capacity);

    // Allocates through the table; a null answer throws std::bad_alloc whose
    // text is "bad allocation".
    static void* allocate(const FaceRecordAllocator* table, std::size_t bytes);

    // A new block with the source's table (the default for a null source) and
    // capacity equal to the source's size, holding the same records. An empty
    // source with the default table gives the null handle.
    static FaceRecordArray copy(const FaceRecordArray& source);

    std::size_t size() const;
    std::size_t capacity() const;
    bool empty() const { return size() == 0; }
    bool isNull() const { return mBlock == nullptr; }
    // The block's table; the default table for the null handle.
    const FaceRecordAllocator* allocator() const;

    iterator begin();
    iterator end();
    const_iterator begin() const;
    const_iterator end() const;
    FaceRecord& operator[](std::size_t i) { return begin()[i]; }
    const FaceRecord& operator[](std::size_t i) const { return begin()[i]; }

    // Grows the block to hold at least n records (a new block through the same
    // table, the default one for the null handle); nothing when it already can.
    void reserve(std::size_t n);

    void push_back(const FaceRecord& record);
    // Appends [first, last); the range may lie in this array.
    void append(const FaceRecord* first, const FaceRecord* last);
    // Inserts [first, last) before position and answers the position just
    // after the inserted records. The range may lie in this array.
    iterator insert(iterator position, const FaceRecord* first, const FaceRecord* last);

    // Empties the array; the block stays.
    void clear();

    // Takes the block of other (the handle other is left as it was). The block
    // held before is freed through its own table, unless it is the same block.
    void assign(const FaceRecordArray& other);

    // Frees the block through its own table and leaves the null handle.
    void destroy();

private:
    struct Header;

    explicit FaceRecordArray(Header* block) : mBlock(block) {}
    static Header* newBlock(const FaceRecordAllocator* table, std::size_t capacity);
    static void freeBlock(Header* block);
    static FaceRecord* slots(Header* block);

    Header* mBlock = nullptr;
};

static_assert(sizeof(FaceRecordArray) == sizeof(void*), "FaceRecordArray is a single pointer");
