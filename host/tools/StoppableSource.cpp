#include "host/tools/StoppableSource.h"

namespace VexluneHostTool {

bool StoppableSource::Next(std::vector<uint8_t>& bgra)
{
    const int signal = mStop.load(std::memory_order_relaxed);
    if (signal != 0) {
        mStopped.store(signal, std::memory_order_release);
        return false;
    }
    if (!mInner.Next(bgra)) {
        // An inner source that waits on the same flag (StreamBytes) ends
        // when the signal ends its wait for a frame that does not come: that
        // end is the stop's.
        const int late = mStop.load(std::memory_order_relaxed);
        if (late != 0 && mInner.Truncation().empty() && mInner.Damage().empty())
            mStopped.store(late, std::memory_order_release);
        return false;
    }
    const int64_t index = mRead.load(std::memory_order_relaxed);
    std::string name = mInner.FrameName(index);
    if (!name.empty()) {
        std::lock_guard<std::mutex> lock(mMutex);
        mNames[index] = std::move(name);
    }
    mRead.store(index + 1, std::memory_order_release);
    return true;
}

std::string StoppableSource::TakeName(int64_t index)
{
    std::lock_guard<std::mutex> lock(mMutex);
    const auto found = mNames.find(index);
    if (found == mNames.end())
        return "";
    std::string name = std::move(found->second);
    mNames.erase(found);
    return name;
}

} // namespace VexluneHostTool
