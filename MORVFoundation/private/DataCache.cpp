/*
 * Holds one malloc'd block with its name, size and time, and lets a host fill it through a plain
 * function pointer. SetData finds the object again from the record's context, has Prepare size the
 * block, then copies the bytes in or zeroes them.
 */
#include "MORVFoundation/private/DataCache.h"

#include "MORVFoundation/private/Debug.h"

#include <cstdlib>
#include <cstring>

namespace MORV {

DataCache::DataCache() : mName(), mSuite()
{
    const RationalTime invalid = RationalTime::Invalid();
    mSuite.context = this;
    mSuite.name = nullptr;
    mSuite.timeValue = invalid.GetValue();
    mSuite.timeScale = invalid.GetScale();
    mSuite.size = 0;
    mSuite.data = nullptr;
    mSuite.set = &DataCache::SetData;
}

DataCache::~DataCache()
{
    FreeBlock();
}

void DataCache::FreeBlock()
{
    std::free(mSuite.data);
    mSuite.data = nullptr;
    mSuite.size = 0;
}

MorvError DataCache::Prepare(const UTF8String& name, const RationalTime& time, int32_t size)
{
    mSuite.context = this;
    mSuite.set = &DataCache::SetData;
    mSuite.timeValue = time.GetValue();
    mSuite.timeScale = time.GetScale();
    // The stamp is already stored here, so a refused size still changes the time while block, name
    // and size stay as they were.
    if (size < 0)
        return kMorvBadArgument; // a size from the host that no block can have
    if (size == mSuite.size && name == mName && mSuite.data != nullptr)
        return kMorvSuccess;
    // The old block goes before the new one is requested, so a failed allocation leaves size 0 and
    // a null block under the old name.
    FreeBlock();
    if (size > 0) {
        void* block = std::malloc(static_cast<size_t>(size));
        const bool assertResult = block != nullptr;
        MORV_ASSERT_IN("MORVFoundation", assertResult);
        if (!assertResult)
            return kMorvOutOfMemory;
        mSuite.data = block;
    }
    mSuite.size = size;
    mName = name;
    // Read again after the assignment, because assigning mName may move its characters.
    mSuite.name = mName.c_str();
    return kMorvSuccess;
}

bool DataCache::SetData(DataCacheSuite* record, const RationalTime* time, const void* data, int32_t size,
                        const char* name)
{
    if (record == nullptr || record->context == nullptr)
        return false;
    DataCache* cache = static_cast<DataCache*>(record->context);
    const RationalTime stamp = time != nullptr ? *time : RationalTime::Invalid();
    if (cache->Prepare(UTF8String(name), stamp, size) != kMorvSuccess)
        return false;
    if (size > 0) {
        if (data != nullptr)
            std::memcpy(cache->mSuite.data, data, static_cast<size_t>(size));
        else
            std::memset(cache->mSuite.data, 0, static_cast<size_t>(size));
    }
    return true;
}

} // namespace MORV
