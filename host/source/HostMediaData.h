// The host's MediaDataSuite over a media store: a feature's stored items are
// a track; positions are item indices. Seek and ReadItem work on the track
// whose position was handed out last.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "MORVPlugin/api/source/PluginAPI.h"
#include "host/source/HostMediaStore.h"

namespace VexluneHost {

class HostMediaData {
public:
    explicit HostMediaData(const HostMediaStore& store);
    HostMediaData(const HostMediaData&) = delete;
    HostMediaData& operator=(const HostMediaData&) = delete;

    // The record to hand to a request (its context word is this object).
    MediaDataSuite* Suite() { return &mSuite; }

    // Counts of the calls the module made, for tests.
    int32_t ReadCount() const { return mReads; }

private:
    static HostMediaData* Self(MediaDataSuite* record);
    static bool HasData(MediaDataSuite* record, const char* featureId);
    static int32_t OpenData(MediaDataSuite* record, const char* featureId);
    static int64_t GetFirstPosition(MediaDataSuite* record, int32_t* handle);
    static int64_t GetNextPosition(MediaDataSuite* record, int32_t* handle, const int64_t* current);
    static bool Seek(MediaDataSuite* record, const int64_t* position);
    static bool ReadItem(MediaDataSuite* record, DataCacheSuite* item);
    static double GetItemDuration(MediaDataSuite* record, int32_t* handle);

    const StoredFeature* Track(int32_t handle) const;

    MediaDataSuite mSuite;
    const HostMediaStore& mStore;
    std::vector<std::string> mTracks; // handle h names mTracks[h - 1]
    int32_t mCurrentTrack;            // 0: none
    int64_t mCurrentPosition;         // -1: none
    int32_t mReads;
};

} // namespace VexluneHost
