/*
 * Checks the cache from two sides that must agree: its own methods, and the record from GetSuite
 * whose set function lets a host fill it. Each accepted set call is followed by a look at the
 * record's fields, and in places at the cache itself. The sequence matters within a test, because
 * later calls check how the block left by earlier ones is reused, replaced or kept.
 */
#include "MORVFoundation/private/DataCache.h"

#include <gtest/gtest.h>

#include <cstring>

using MORV::DataCache;
using MORV::RationalTime;

namespace {
// The record is packed: its fields are read by value, never bound to references.
template <class T>
T Field(T value)
{
    // The test macros take their arguments by reference, and a packed field may be misaligned for
    // that; the returned copy is not.
    return value;
}
} // namespace

TEST(DataCache, NewCacheRecord)
{
    DataCache cache;
    DataCacheSuite* record = cache.GetSuite();
    EXPECT_EQ(Field(record->context), &cache);
    // The name is null only until it is set: a later set call without a name leaves "" instead.
    EXPECT_EQ(Field(record->name), nullptr);
    EXPECT_EQ(Field(record->timeValue), -1);
    EXPECT_EQ(Field(record->timeScale), -1);
    EXPECT_EQ(Field(record->size), 0);
    EXPECT_EQ(Field(record->data), nullptr);
    ASSERT_NE(Field(record->set), nullptr);
    EXPECT_TRUE(cache.GetName().IsEmpty());
}

TEST(DataCache, HostFillsThroughTheRecord)
{
    DataCache cache;
    DataCacheSuite* record = cache.GetSuite();
    const RationalTime time(400, 25);
    const uint8_t first[5] = {1, 2, 3, 4, 5};
    ASSERT_TRUE(record->set(record, &time, first, 5, "faces"));
    EXPECT_EQ(Field(record->size), 5);
    ASSERT_NE(Field(record->data), nullptr);
    EXPECT_EQ(std::memcmp(Field(record->data), first, 5), 0);
    EXPECT_STREQ(Field(record->name), "faces");
    // The same pointer, not just equal text: the record shows the cache's own string.
    EXPECT_EQ(Field(record->name), cache.GetName().c_str());
    EXPECT_EQ(Field(record->timeValue), 400);
    EXPECT_EQ(Field(record->timeScale), 25);
    EXPECT_EQ(cache.GetTime(), time);

    // Same name and size: the block is reused and takes the new bytes.
    void* block = Field(record->data);
    const uint8_t second[5] = {9, 8, 7, 6, 5};
    const RationalTime later(800, 25);
    ASSERT_TRUE(record->set(record, &later, second, 5, "faces"));
    // A host that kept the data pointer therefore sees the new bytes through it.
    EXPECT_EQ(Field(record->data), block);
    EXPECT_EQ(std::memcmp(Field(record->data), second, 5), 0);
    EXPECT_EQ(cache.GetTime(), later);

    // No data: zeros.
    ASSERT_TRUE(record->set(record, &later, nullptr, 3, "other"));
    EXPECT_EQ(Field(record->size), 3);
    EXPECT_STREQ(Field(record->name), "other");
    const uint8_t zeros[3] = {};
    // The earlier bytes 9, 8, 7 must not show through.
    EXPECT_EQ(std::memcmp(Field(record->data), zeros, 3), 0);

    // Size 0 without data empties the block.
    ASSERT_TRUE(record->set(record, &later, nullptr, 0, "other"));
    EXPECT_EQ(Field(record->size), 0);
    EXPECT_EQ(Field(record->data), nullptr);
    EXPECT_EQ(cache.GetData(), nullptr);
}

TEST(DataCache, HostMistakes)
{
    DataCache cache;
    DataCacheSuite* record = cache.GetSuite();
    const uint8_t bytes[4] = {1, 2, 3, 4};
    ASSERT_TRUE(record->set(record, nullptr, bytes, 4, nullptr)); // no time, no name
    EXPECT_TRUE(cache.GetTime().IsInvalid());
    EXPECT_STREQ(Field(record->name), "");
    EXPECT_FALSE(record->set(record, nullptr, bytes, -4, "x")); // a negative size is refused
    EXPECT_EQ(Field(record->size), 4);                                 // and the block kept
    EXPECT_FALSE(record->set(nullptr, nullptr, bytes, 4, "x"));
    // Called directly, Prepare reports a negative size as an error code, where set answers false.
    EXPECT_EQ(cache.Prepare(MORV::UTF8String("x"), RationalTime(), -1), MORV::kMorvBadArgument);
}
