// The host's progress record. Poll is called from pool threads while a
// request runs, so every counter is atomic.
#pragma once

#include <atomic>
#include <cstdint>

#include "MORVPlugin/api/source/PluginAPI.h"

namespace VexluneHost {

class HostProgress {
public:
    HostProgress();
    HostProgress(const HostProgress&) = delete;
    HostProgress& operator=(const HostProgress&) = delete;

    HostProgressSuite* Suite() { return &mSuite; }

    // Ask to stop once this many polls have been answered (-1: never).
    void StopAfterPolls(int32_t polls) { mStopAfter.store(polls); }

    int32_t Polls() const { return mPolls.load(); }
    int32_t Begins() const { return mBegins.load(); }
    int32_t Ends() const { return mEnds.load(); }
    // The arguments of the last Begin, packed a | b << 8 | c << 16 | d << 24.
    int32_t LastBeginArguments() const { return mLastBegin.load(); }

private:
    static HostProgress* Self(HostProgressSuite* record);
    static int32_t Poll(HostProgressSuite* record);
    static int32_t Begin(HostProgressSuite* record, int32_t a, int32_t b, int32_t c, int32_t d);
    static int32_t End(HostProgressSuite* record);

    HostProgressSuite mSuite;
    std::atomic<int32_t> mStopAfter;
    std::atomic<int32_t> mPolls;
    std::atomic<int32_t> mBegins;
    std::atomic<int32_t> mEnds;
    std::atomic<int32_t> mLastBegin;
};

} // namespace VexluneHost
