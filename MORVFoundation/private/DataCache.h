#pragma once

#include <cstddef>
#include <cstdint>

#include "MORVFoundation/public/MorvError.h"
#include "MORVFoundation/public/RationalTime.h"
#include "MORVFoundation/public/UTF8String.h"

// The plain record through which the host fills a data cache with the data it stored for a
// medium: packed on 4-byte boundaries, pointers of the platform's size.
#pragma pack(push, 4)
struct DataCacheSuite {
    void* context;      // the MORV::DataCache
    const char* name;   // the cache's name as NUL-terminated UTF-8; null until the first fill
    int64_t timeValue;
    int64_t timeScale;
    int32_t size;       // bytes in the data block
    void* data;         // the data block; null when empty
    // Called by the host: true when the block now holds the given data (size bytes of data, or
    // zeros when data is null).
    bool (*set)(DataCacheSuite* record, const MORV::RationalTime* time, const void* data, int32_t size,
                const char* name);
};
#pragma pack(pop)

static_assert(sizeof(void*) == 8, "the record layout below is the one of 8-byte pointers");
static_assert(sizeof(DataCacheSuite) == 52, "DataCacheSuite is 52 bytes");
static_assert(offsetof(DataCacheSuite, name) == 8, "DataCacheSuite layout");
static_assert(offsetof(DataCacheSuite, timeValue) == 16, "DataCacheSuite layout");
static_assert(offsetof(DataCacheSuite, timeScale) == 24, "DataCacheSuite layout");
static_assert(offsetof(DataCacheSuite, size) == 32, "DataCacheSuite layout");
static_assert(offsetof(DataCacheSuite, data) == 36, "DataCacheSuite layout");
static_assert(offsetof(DataCacheSuite, set) == 44, "DataCacheSuite layout");

namespace MORV {

// A named block of bytes with a time stamp that the host fills through the record of
// GetSuite(). The cache owns the block; it lives until the next fill with another size or name,
// or the cache's destruction.
class DataCache {
public:
    DataCache();
    ~DataCache();
    DataCache(const DataCache&) = delete;
    DataCache& operator=(const DataCache&) = delete;

    // The record handed to the host.
    DataCacheSuite* GetSuite() { return &mSuite; }

    const UTF8String& GetName() const { return mName; }
    RationalTime GetTime() const { return RationalTime(mSuite.timeValue, mSuite.timeScale); }
    int32_t GetSize() const { return mSuite.size; }
    const void* GetData() const { return mSuite.data; }

    // Makes room for size bytes under name and stores the time: 0 (the block is reused when
    // size and name are unchanged), 2 for a negative size, 13 when no memory can be had (the
    // cache is then empty).
    MorvError Prepare(const UTF8String& name, const RationalTime& time, int32_t size);

private:
    static bool SetData(DataCacheSuite* record, const RationalTime* time, const void* data, int32_t size,
                        const char* name);
    void FreeBlock();

    UTF8String mName;
    DataCacheSuite mSuite;
};

} // namespace MORV
