// Runs a piece of a test on one processor: pins the calling thread to the
// first processor of its affinity set and puts the set back on destruction.
#pragma once

#include <sched.h>

namespace TestSupport {

class OneProcessor {
public:
    OneProcessor()
    {
        mSaved = ::sched_getaffinity(0, sizeof(mSet), &mSet) == 0;
        if (!mSaved)
            return;
        cpu_set_t one;
        CPU_ZERO(&one);
        for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
            if (CPU_ISSET(cpu, &mSet)) {
                CPU_SET(cpu, &one);
                break;
            }
        }
        mPinned = ::sched_setaffinity(0, sizeof(one), &one) == 0;
    }
    ~OneProcessor()
    {
        if (mSaved)
            ::sched_setaffinity(0, sizeof(mSet), &mSet);
    }
    OneProcessor(const OneProcessor&) = delete;
    OneProcessor& operator=(const OneProcessor&) = delete;

    // Whether the thread runs on one processor now.
    bool Pinned() const { return mPinned; }

private:
    cpu_set_t mSet;
    bool mSaved = false;
    bool mPinned = false;
};

} // namespace TestSupport
