// The cancellation state of one single-image request, shared by all its
// work items: the host's progress record and its last answer.
#pragma once

#include <atomic>

#include "MORVPlugin/api/source/PluginAPI.h"

namespace MORV {

class VexluneProgressContext {
public:
    // suite may be null: the host then never asks to stop.
    explicit VexluneProgressContext(HostProgressSuite* suite) : mSuite(suite), mStopped(false) {}
    VexluneProgressContext(const VexluneProgressContext&) = delete;
    VexluneProgressContext& operator=(const VexluneProgressContext&) = delete;

    // The progress function of every detection of the request (the value is
    // not passed on): polls the host and answers false from the first poll
    // that asks to stop on. May run on several pool threads at once.
    bool PollAbort(double progress);

    bool IsStopped() const { return mStopped.load(); }

private:
    HostProgressSuite* mSuite;
    std::atomic<bool> mStopped;
};

} // namespace MORV
