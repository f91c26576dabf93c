/*
 * Serves stored items to a module through static functions that find their object again through
 * the record's context word. A caller opens a track by feature id, asks for its first or next
 * position, seeks there and then reads. The position calls choose the current track and Seek sets
 * the current position; ReadItem depends on both. The store is held by reference, so it must
 * outlive this object.
 */
#include "host/source/HostMediaData.h"

namespace VexluneHost {

HostMediaData::HostMediaData(const HostMediaStore& store)
    : mSuite()
    , mStore(store)
    , mCurrentTrack(0)
    , mCurrentPosition(-1)
    , mReads(0)
{
    // The record carries this object's address, which a copied object would still point to; hence
    // the deleted copy operations.
    mSuite.context = this;
    mSuite.ReadItem = &HostMediaData::ReadItem;
    mSuite.Seek = &HostMediaData::Seek;
    mSuite.GetItemDuration = &HostMediaData::GetItemDuration;
    mSuite.OpenData = &HostMediaData::OpenData;
    mSuite.GetFirstPosition = &HostMediaData::GetFirstPosition;
    mSuite.GetNextPosition = &HostMediaData::GetNextPosition;
    mSuite.HasData = &HostMediaData::HasData;
}

HostMediaData* HostMediaData::Self(MediaDataSuite* record)
{
    return record != nullptr ? static_cast<HostMediaData*>(record->context) : nullptr;
}

const StoredFeature* HostMediaData::Track(int32_t handle) const
{
    if (handle <= 0 || static_cast<size_t>(handle) > mTracks.size())
        return nullptr;
    // The feature is looked up by name on each call, so items added after OpenData are seen. With
    // two open tracks, handles 1 and 2 can resolve, while 0 and 3 give null.
    return mStore.Find(mTracks[static_cast<size_t>(handle) - 1]);
}

bool HostMediaData::HasData(MediaDataSuite* record, const char* featureId)
{
    HostMediaData* self = Self(record);
    return self != nullptr && featureId != nullptr && self->mStore.HasItems(featureId);
}

int32_t HostMediaData::OpenData(MediaDataSuite* record, const char* featureId)
{
    HostMediaData* self = Self(record);
    if (self == nullptr || featureId == nullptr)
        return 0;
    // The id is not checked against the store; an unknown one gets a handle whose position calls
    // find nothing. Opening the same id twice gives two handles.
    self->mTracks.push_back(featureId);
    return static_cast<int32_t>(self->mTracks.size());
}

int64_t HostMediaData::GetFirstPosition(MediaDataSuite* record, int32_t* handle)
{
    HostMediaData* self = Self(record);
    if (self == nullptr || handle == nullptr)
        return kMediaNoPosition;
    const StoredFeature* track = self->Track(*handle);
    if (track == nullptr || track->items.empty())
        return kMediaNoPosition;
    self->mCurrentTrack = *handle;
    return 0;
}

int64_t HostMediaData::GetNextPosition(MediaDataSuite* record, int32_t* handle, const int64_t* current)
{
    HostMediaData* self = Self(record);
    if (self == nullptr || handle == nullptr || current == nullptr)
        return kMediaNoPosition;
    const StoredFeature* track = self->Track(*handle);
    // With three items, a current position of 1 leads to 2, and 2 ends the walk.
    if (track == nullptr || *current < 0 || *current + 1 >= static_cast<int64_t>(track->items.size()))
        return kMediaNoPosition;
    self->mCurrentTrack = *handle;
    return *current + 1;
}

bool HostMediaData::Seek(MediaDataSuite* record, const int64_t* position)
{
    HostMediaData* self = Self(record);
    if (self == nullptr || position == nullptr)
        return false;
    const StoredFeature* track = self->Track(self->mCurrentTrack);
    if (track == nullptr || *position < 0 || *position >= static_cast<int64_t>(track->items.size()))
        return false;
    self->mCurrentPosition = *position;
    return true;
}

bool HostMediaData::ReadItem(MediaDataSuite* record, DataCacheSuite* item)
{
    HostMediaData* self = Self(record);
    if (self == nullptr || item == nullptr || item->set == nullptr)
        return false;
    const StoredFeature* track = self->Track(self->mCurrentTrack);
    // The range is checked again because the current track may have changed since Seek: position 4
    // of a five-item track is refused once a two-item track is current.
    if (track == nullptr || self->mCurrentPosition < 0 ||
        self->mCurrentPosition >= static_cast<int64_t>(track->items.size()))
        return false;
    ++self->mReads;
    const StoredItem& stored = track->items[static_cast<size_t>(self->mCurrentPosition)];
    const std::string& name = self->mTracks[static_cast<size_t>(self->mCurrentTrack) - 1];
    // An item without bytes is passed as a null pointer with size 0.
    return item->set(item, &stored.time, stored.bytes.empty() ? nullptr : stored.bytes.data(),
                     static_cast<int32_t>(stored.bytes.size()), name.c_str());
}

double HostMediaData::GetItemDuration(MediaDataSuite* record, int32_t* handle)
{
    HostMediaData* self = Self(record);
    if (self == nullptr || handle == nullptr)
        return 0.0;
    const StoredFeature* track = self->Track(*handle);
    return track != nullptr ? track->itemDuration : 0.0;
}

} // namespace VexluneHost
