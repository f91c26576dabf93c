/*
 * Stores face records in a single block: a header followed directly by the record slots. A null
 * block is an empty array that uses the default allocator table; otherwise the table travels in
 * the header, so a block is freed by the table that allocated it. Growing fills a new block before
 * swapping it in and freeing the old one, so a failed allocation leaves the array unchanged, but
 * pointers into the old block become invalid. Blocks are handed over by assign and given up by
 * destroy.
 */
#include "detection/detector/FaceRecordArray.h"

#include <algorithm>
#include <functional>
#include <limits>
#include <new>
#include <vector>

namespace {

void* defaultAllocate(std::size_t bytes)
{
    return ::operator new(bytes, std::nothrow);
}

void defaultFree(void* block)
{
    ::operator delete(block);
}

const FaceRecordAllocator kDefaultAllocator = {&defaultAllocate, &defaultFree};

class FaceRecordBadAlloc : public std::bad_alloc {
public:
    const char* what() const noexcept override { return "bad allocation"; }
};

bool inRange(const FaceRecord* p, const FaceRecord* first, const FaceRecord* last)
{
    // Pointer order across unrelated objects is only defined through std::less.
    std::less<const FaceRecord*> less;
    return !less(p, first) && less(p, last);
}

} // namespace

const FaceRecordAllocator* GetDefaultFaceRecordAllocator()
{
    return &kDefaultAllocator;
}

// Sits at the front of each block. The order slots(block) <= end <= capacityEnd always has to
// hold; records below end are filled, the slots from end on are raw space.
struct FaceRecordArray::Header {
    const FaceRecordAllocator* table;
    FaceRecord* end;
    FaceRecord* capacityEnd;
};

// With 8-byte pointers the header takes 24 bytes, a multiple of the 8-byte alignment that the
// doubles in a record need.
static_assert(sizeof(void*) * 3 % alignof(FaceRecord) == 0, "records follow the header aligned");

FaceRecord* FaceRecordArray::slots(Header* block)
{
    return reinterpret_cast<FaceRecord*>(reinterpret_cast<unsigned char*>(block) + sizeof(Header));
}

void* FaceRecordArray::allocate(const FaceRecordAllocator* table, std::size_t bytes)
{
    if (!table)
        table = GetDefaultFaceRecordAllocator();
    // A table without an allocate function is treated like one that has run out of memory.
    void* p = table->allocate ? table->allocate(bytes) : nullptr;
    if (!p)
        throw FaceRecordBadAlloc();
    return p;
}

FaceRecordArray::Header* FaceRecordArray::newBlock(const FaceRecordAllocator* table, std::size_t capacity)
{
    if (!table)
        table = GetDefaultFaceRecordAllocator();
    // The largest capacity for which header plus records still fits in size_t; beyond it the
    // product below would wrap and give a block that is too small.
    constexpr std::size_t kMaxCapacity =
        (std::numeric_limits<std::size_t>::max() - sizeof(Header)) / sizeof(FaceRecord);
    if (capacity > kMaxCapacity)
        throw FaceRecordBadAlloc();
    void* raw = allocate(table, sizeof(Header) + capacity * sizeof(FaceRecord));
    Header* block = static_cast<Header*>(raw);
    block->table = table;
    block->end = slots(block);
    block->capacityEnd = slots(block) + capacity;
    return block;
}

void FaceRecordArray::freeBlock(Header* block)
{
    if (!block)
        return;
    block->end = slots(block);   // records are trivially destructible
    const FaceRecordAllocator* table = block->table;
    if (table && table->free)
        table->free(block);
}

FaceRecordArray FaceRecordArray::create(const FaceRecordAllocator* table, std::size_t capacity)
{
    if (!table)
        table = GetDefaultFaceRecordAllocator();
    // A null block implies the default table, so an empty array with another table needs a real
    // block to remember it, and that block gets one slot.
    if (capacity == 0) {
        if (table == GetDefaultFaceRecordAllocator())
            return FaceRecordArray();
        capacity = 1;
    }
    return FaceRecordArray(newBlock(table, capacity));
}

FaceRecordArray FaceRecordArray::copy(const FaceRecordArray& source)
{
    FaceRecordArray result = create(source.allocator(), source.size());
    if (result.mBlock) {
        FaceRecord* out = std::copy(source.begin(), source.end(), slots(result.mBlock));
        result.mBlock->end = out;
    }
    return result;
}

std::size_t FaceRecordArray::size() const
{
    return mBlock ? static_cast<std::size_t>(mBlock->end - slots(mBlock)) : 0;
}

std::size_t FaceRecordArray::capacity() const
{
    return mBlock ? static_cast<std::size_t>(mBlock->capacityEnd - slots(mBlock)) : 0;
}

const FaceRecordAllocator* FaceRecordArray::allocator() const
{
    return mBlock ? mBlock->table : GetDefaultFaceRecordAllocator();
}

FaceRecordArray::iterator FaceRecordArray::begin() { return mBlock ? slots(mBlock) : nullptr; }
FaceRecordArray::iterator FaceRecordArray::end() { return mBlock ? mBlock->end : nullptr; }
FaceRecordArray::const_iterator FaceRecordArray::begin() const { return mBlock ? slots(mBlock) : nullptr; }
FaceRecordArray::const_iterator FaceRecordArray::end() const { return mBlock ? mBlock->end : nullptr; }

void FaceRecordArray::reserve(std::size_t n)
{
    if (capacity() >= n)
        return;
    // newBlock may throw, so it runs before any member changes. Without an old block, begin and
    // end are both null and the copy moves nothing.
    Header* block = newBlock(allocator(), n);
    block->end = std::copy(begin(), end(), slots(block));
    Header* old = mBlock;
    mBlock = block;
    freeBlock(old);
}

void FaceRecordArray::push_back(const FaceRecord& record)
{
    if (mBlock && mBlock->end != mBlock->capacityEnd) {
        *mBlock->end++ = record;
        return;
    }
    const FaceRecord aside = record;   // the record may live in this array
    const std::size_t n = size();
    if (n > std::numeric_limits<std::size_t>::max() / 2)
        throw FaceRecordBadAlloc();
    // Doubling gives capacities 1, 2, 4, 8 when records are pushed one by one from empty.
    reserve(n == 0 ? 1 : 2 * n);
    *mBlock->end++ = aside;
}

void FaceRecordArray::append(const FaceRecord* first, const FaceRecord* last)
{
    if (first == last)
        return;
    // Growing would free the block that the range points into, so a range from this array is
    // copied out first. The nested call sees outside memory and does not come back here.
    if (mBlock && inRange(first, slots(mBlock), mBlock->end)) {
        const std::vector<FaceRecord> aside(first, last);
        append(aside.data(), aside.data() + aside.size());
        return;
    }
    const std::size_t n = static_cast<std::size_t>(last - first);
    const std::size_t free = capacity() - size();
    if (free < n) {
        const std::size_t s = size();
        if (s > std::numeric_limits<std::size_t>::max() / 2 || n > std::numeric_limits<std::size_t>::max() - s)
            throw FaceRecordBadAlloc();
        // A full array of 4 grows to max(8, 6) = 8 for 2 more records, and to max(8, 14) = 14 for
        // 10 more. As n is above zero, an array without a block always passes through here and has
        // one afterwards.
        reserve(std::max(2 * s, s + n));
    }
    mBlock->end = std::copy(first, last, mBlock->end);
}

// Returns the position just behind the inserted records, unlike std::vector::insert, which returns
// the first inserted one.
FaceRecordArray::iterator FaceRecordArray::insert(iterator position, const FaceRecord* first, const FaceRecord* last)
{
    if (first == last)
        return position;
    if (mBlock && inRange(first, slots(mBlock), mBlock->end)) {
        // Moving the records behind the position would change the range.
        const std::vector<FaceRecord> aside(first, last);
        return insert(position, aside.data(), aside.data() + aside.size());
    }
    const std::size_t n = static_cast<std::size_t>(last - first);
    const std::size_t s = size();
    // Kept as an index, because the position is null for an array without a block.
    const std::size_t before = mBlock ? static_cast<std::size_t>(position - slots(mBlock)) : 0;
    const std::size_t k = s - before;   // records behind the position

    if (capacity() - s >= n) {
        FaceRecord* pos = slots(mBlock) + before;
        FaceRecord* oldEnd = mBlock->end;
        // With 5 records, 2 inserted at index 1 and k = 4, records 3 and 4 go to slots 5 and 6,
        // records 1 and 2 move back to 3 and 4, and the new ones fill 1 and 2. copy_backward is
        // needed because source and target can overlap.
        if (n < k) {
            mBlock->end = std::copy(oldEnd - n, oldEnd, oldEnd);
            std::copy_backward(pos, oldEnd - n, oldEnd);
            std::copy(first, last, pos);
        } else {
            // With 5 records and 3 inserted at index 4, k is 1: the last two new records go to
            // slots 5 and 6, old record 4 to slot 7, and the first new one to slot 4.
            mBlock->end = std::copy(first + k, last, oldEnd);
            mBlock->end = std::copy(pos, oldEnd, mBlock->end);
            std::copy(first, first + k, pos);
        }
        return pos + n;
    }

    if (s > std::numeric_limits<std::size_t>::max() / 2 || n > std::numeric_limits<std::size_t>::max() - s)
        throw FaceRecordBadAlloc();
    // The old block stays in place until all three parts are copied, since begin() and end() still
    // read from it.
    Header* block = newBlock(allocator(), std::max(2 * s, s + n));
    FaceRecord* out = std::copy(begin(), begin() + before, slots(block));
    out = std::copy(first, last, out);
    FaceRecord* after = out;
    out = std::copy(begin() + before, end(), out);
    block->end = out;
    Header* old = mBlock;
    mBlock = block;
    freeBlock(old);
    return after;
}

void FaceRecordArray::clear()
{
    // The block and its capacity are kept for the next records.
    if (mBlock)
        mBlock->end = slots(mBlock);
}

void FaceRecordArray::assign(const FaceRecordArray& other)
{
    // When both share a block, freeing the old one would free the block being taken over.
    if (other.mBlock == mBlock)
        return;
    Header* old = mBlock;
    // The block is shared, not copied, and other still points to it, so only one of the two may
    // grow or destroy it afterwards.
    mBlock = other.mBlock;
    freeBlock(old);
}

void FaceRecordArray::destroy()
{
    Header* old = mBlock;
    // Cleared so that a second destroy finds no block and does nothing.
    mBlock = nullptr;
    freeBlock(old);
}
