// Growth, insertion, copies and ownership of the face-record array.
#include <gtest/gtest.h>

#include <cstdlib>
#include <new>
#include <vector>

#include "detection/detector/FaceRecordArray.h"

namespace {

// A table that counts its calls and can be told to fail.
int gAllocations = 0;
int gFrees = 0;
// Stays in force until it is reset, so every allocation fails in the meantime, not just one.
bool gFailNext = false;

// A refused request is not counted, so gAllocations can be compared directly with gFrees to find
// leaked blocks.
void* countingAllocate(std::size_t bytes)
{
    if (gFailNext)
        return nullptr;
    ++gAllocations;
    return std::malloc(bytes);
}

void countingFree(void* p)
{
    ++gFrees;
    std::free(p);
}

// Arrays keep the address of their table, and the tests compare that address, so the table has
// static lifetime.
const FaceRecordAllocator kCounting = {&countingAllocate, &countingFree};

// Gives each field a value derived from i, so a mixed-up or lost field shows: rec(2) has x 20, y
// 40, size 3, angle 1.0 and confidence 0.5.
FaceRecord rec(int i)
{
    FaceRecord r;
    r.imageIndex = i;
    r.x = i * 10;
    r.y = i * 20;
    r.width = r.height = i + 1;
    r.angle = i * 0.5;
    r.confidence = i * 0.25;
    r.detectorID = i % 3;
    return r;
}

std::vector<int> indices(const FaceRecordArray& a)
{
    std::vector<int> out;
    for (const FaceRecord& r : a)
        out.push_back(r.imageIndex);
    return out;
}

// Capacity 0 makes the pushes grow the block step by step, while a large capacity leaves free room
// for the in-place paths. The caller must destroy the result.
FaceRecordArray filled(const FaceRecordAllocator* table, std::size_t capacity, int n)
{
    FaceRecordArray a = FaceRecordArray::create(table, capacity);
    for (int i = 0; i < n; ++i)
        a.push_back(rec(i));
    return a;
}

class FaceRecordArrayTest : public ::testing::Test {
protected:
    // The counters are globals shared by all tests, so each test starts them from zero.
    void SetUp() override { gAllocations = gFrees = 0; gFailNext = false; }
};

} // namespace

TEST_F(FaceRecordArrayTest, CreateWithCapacityZero)
{
    // With the default table, capacity 0 needs no block and yields the null handle. Any other
    // table gets a block for one record, as checked next, because the block is what remembers the
    // table.
    FaceRecordArray a = FaceRecordArray::create(GetDefaultFaceRecordAllocator(), 0);
    EXPECT_TRUE(a.isNull());
    EXPECT_EQ(a.size(), 0u);
    EXPECT_TRUE(a.empty());

    FaceRecordArray b = FaceRecordArray::create(&kCounting, 0);
    ASSERT_FALSE(b.isNull());
    EXPECT_EQ(b.capacity(), 1u);
    EXPECT_EQ(b.allocator(), &kCounting);
    EXPECT_TRUE(b.empty());
    b.destroy();
    EXPECT_EQ(gAllocations, 1);
    EXPECT_EQ(gFrees, 1);
}

TEST_F(FaceRecordArrayTest, PushBackDoublesFromOne)
{
    FaceRecordArray a;
    std::vector<std::size_t> capacities;
    for (int i = 0; i < 5; ++i) {
        a.push_back(rec(i));
        capacities.push_back(a.capacity());
    }
    // A push grows the block only when it is full. The fourth record fits into capacity 4, and the
    // fifth doubles it to 8.
    EXPECT_EQ(capacities, (std::vector<std::size_t>{1, 2, 4, 4, 8}));
    EXPECT_EQ(indices(a), (std::vector<int>{0, 1, 2, 3, 4}));
    EXPECT_EQ(a.allocator(), GetDefaultFaceRecordAllocator());
    a.destroy();
}

TEST_F(FaceRecordArrayTest, RecordFieldsSurviveGrowth)
{
    FaceRecordArray a = filled(&kCounting, 0, 3);
    const FaceRecord& r = a[2];
    EXPECT_EQ(r.x, 20);
    EXPECT_EQ(r.y, 40);
    EXPECT_EQ(r.width, 3);
    EXPECT_EQ(r.height, 3);
    EXPECT_DOUBLE_EQ(r.angle, 1.0);
    EXPECT_DOUBLE_EQ(r.confidence, 0.5);
    EXPECT_EQ(r.detectorID, 2);
    // Every block went through the table: 1, 2, 4.
    EXPECT_EQ(gAllocations, 3);
    // The blocks of 1 and 2 records were freed as they were outgrown. The block of 4 is still held
    // until destroy.
    EXPECT_EQ(gFrees, 2);
    a.destroy();
    EXPECT_EQ(gFrees, 3);
}

TEST_F(FaceRecordArrayTest, PushBackOfOwnRecordWhenFull)
{
    FaceRecordArray a = filled(nullptr, 0, 4);
    // Makes sure the next push has to replace the block. With free room the case under test would
    // not occur.
    ASSERT_EQ(a.size(), a.capacity());
    a.push_back(a[1]);   // the block is replaced while the argument lies in it
    EXPECT_EQ(indices(a), (std::vector<int>{0, 1, 2, 3, 1}));
    EXPECT_EQ(a[4].x, 10);
    a.destroy();
}

TEST_F(FaceRecordArrayTest, InsertInTheMiddleWithAndWithoutRoom)
{
    const std::vector<FaceRecord> range = {rec(10), rec(11), rec(12)};
    // Free capacity: n < k and n >= k paths of the in-place insert; no room:
    // a new block.
    struct Case {
        std::size_t capacity;
        int size;
        std::size_t position;
        std::vector<int> expected;
    };
    const Case cases[] = {
        {16, 6, 2, {0, 1, 10, 11, 12, 2, 3, 4, 5}},   // in place, fewer inserted than behind
        {16, 4, 3, {0, 1, 2, 10, 11, 12, 3}},         // in place, more inserted than behind
        {16, 4, 4, {0, 1, 2, 3, 10, 11, 12}},         // at the end
        {16, 4, 0, {10, 11, 12, 0, 1, 2, 3}},         // at the front
        {4, 4, 2, {0, 1, 10, 11, 12, 2, 3}},          // no room
    };
    for (const Case& c : cases) {
        FaceRecordArray a = filled(&kCounting, c.capacity, c.size);
        const std::size_t capacityBefore = a.capacity();
        // The result points just behind the inserted records: inserting 3 at position 2 returns
        // index 5.
        FaceRecord* after = a.insert(a.begin() + c.position, range.data(), range.data() + range.size());
        EXPECT_EQ(indices(a), c.expected) << "capacity " << c.capacity << " position " << c.position;
        EXPECT_EQ(after - a.begin(), static_cast<std::ptrdiff_t>(c.position + range.size()));
        // True only for the last case, where 4 + 3 = 7 records exceed capacity 4 and the new block
        // holds max(8, 7) = 8.
        if (capacityBefore < c.size + range.size()) {
            EXPECT_EQ(a.capacity(), std::max<std::size_t>(2 * c.size, c.size + range.size()));
        }
        EXPECT_EQ(a.allocator(), &kCounting);
        a.destroy();
    }
    // Holds across all cases, so neither the in-place path nor the replaced block leaks.
    EXPECT_EQ(gAllocations, gFrees);
}

TEST_F(FaceRecordArrayTest, InsertAndAppendOfOwnRecords)
{
    // In place: moving the records behind the position must not change the
    // inserted copies.
    FaceRecordArray a = filled(nullptr, 16, 6);
    // Inserts records 2, 3 and 4 at position 1. The shift by three moves the source range itself,
    // so reading it afterwards from its old place would give wrong records.
    a.insert(a.begin() + 1, a.begin() + 2, a.begin() + 5);
    EXPECT_EQ(indices(a), (std::vector<int>{0, 2, 3, 4, 1, 2, 3, 4, 5}));
    a.destroy();

    // Without room: the old block goes while the range lies in it.
    FaceRecordArray b = filled(nullptr, 0, 4);
    // Eight records do not fit into capacity 4, so the range must be copied before the old block
    // is freed.
    b.append(b.begin(), b.end());
    EXPECT_EQ(indices(b), (std::vector<int>{0, 1, 2, 3, 0, 1, 2, 3}));
    b.destroy();
}

TEST_F(FaceRecordArrayTest, AppendGrowsToTwiceOrToFit)
{
    const std::vector<FaceRecord> five = {rec(5), rec(6), rec(7), rec(8), rec(9)};
    FaceRecordArray a = filled(nullptr, 0, 3);   // capacity 4
    a.append(five.data(), five.data() + 2);      // 5 > 4: max(6, 5)
    EXPECT_EQ(a.capacity(), 6u);
    a.append(five.data(), five.data() + 5);      // 10 > 6: max(10, 10)
    EXPECT_EQ(a.capacity(), 10u);
    EXPECT_EQ(indices(a), (std::vector<int>{0, 1, 2, 5, 6, 5, 6, 7, 8, 9}));
    a.destroy();
}

TEST_F(FaceRecordArrayTest, CopyAssignDestroy)
{
    FaceRecordArray empty;
    EXPECT_TRUE(FaceRecordArray::copy(empty).isNull());

    FaceRecordArray source = filled(&kCounting, 8, 3);
    FaceRecordArray copy = FaceRecordArray::copy(source);
    // A copy is sized to the records, not to the capacity of 8 in the source.
    EXPECT_EQ(copy.capacity(), 3u);
    EXPECT_EQ(copy.allocator(), &kCounting);
    EXPECT_EQ(indices(copy), indices(source));

    FaceRecordArray emptyCounting = FaceRecordArray::create(&kCounting, 4);
    FaceRecordArray emptyCopy = FaceRecordArray::copy(emptyCounting);
    EXPECT_EQ(emptyCopy.capacity(), 1u);   // the table survives
    emptyCopy.destroy();
    emptyCounting.destroy();

    // assign frees the block held before through its own table, and the
    // block already held changes nothing.
    const int freesBefore = gFrees;
    // Afterwards both handles refer to one block, with no second copy made. Only the source's
    // former block is freed.
    source.assign(copy);
    EXPECT_EQ(gFrees, freesBefore + 1);
    // Freeing first and then taking over the same block would leave the handle pointing at freed
    // memory.
    source.assign(copy);
    EXPECT_EQ(gFrees, freesBefore + 1);
    EXPECT_EQ(indices(source), (std::vector<int>{0, 1, 2}));

    // destroy leaves the null handle: a second destroy frees nothing.
    source.destroy();
    EXPECT_TRUE(source.isNull());
    source.destroy();
    // One free came from the assign and one from the first destroy. That destroy also released the
    // block that copy still names, so copy must not be used or destroyed after it.
    EXPECT_EQ(gFrees, freesBefore + 2);
    EXPECT_EQ(gAllocations, gFrees);
}

TEST_F(FaceRecordArrayTest, ClearKeepsTheBlock)
{
    FaceRecordArray a = filled(nullptr, 0, 3);
    a.clear();
    EXPECT_TRUE(a.empty());
    EXPECT_FALSE(a.isNull());
    // Three pushes from empty grew the capacity to 4, and clear drops the records without giving
    // that room back.
    EXPECT_EQ(a.capacity(), 4u);
    a.destroy();
}

TEST_F(FaceRecordArrayTest, AllocationFailureThrowsBadAllocation)
{
    FaceRecordArray a = FaceRecordArray::create(&kCounting, 1);
    // Fills the only place, so the next push must allocate and meets the refusal.
    a.push_back(rec(0));
    gFailNext = true;
    try {
        a.push_back(rec(1));
        FAIL() << "no exception";
    } catch (const std::bad_alloc& e) {
        // The text is part of the check because the standard libraries word their own bad_alloc
        // message differently.
        EXPECT_STREQ(e.what(), "bad allocation");
    }
    gFailNext = false;
    // The new block is obtained before the old one is touched, so a failed push loses no record.
    EXPECT_EQ(indices(a), (std::vector<int>{0}));   // unchanged
    // Allocation works again here, so the refusal must come from the size itself: this many
    // records need more bytes than size_t can express, and a wrapped product would ask for too
    // small a block.
    EXPECT_THROW(a.reserve(static_cast<std::size_t>(-1) / 2), std::bad_alloc);
    a.destroy();
}
