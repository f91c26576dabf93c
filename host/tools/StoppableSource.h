// The frames of another source until a stop is asked: a frame is read whole
// or not at all, and once the flag holds a signal the source ends (an end of
// the inner source while the flag holds one is the stop's as well). It counts
// the frames read and keeps each one's name until it is taken, so that the
// frames can be reported while later ones are still read (on another
// thread: the inner source's names are asked where it reads).
#pragma once

#include <atomic>
#include <map>
#include <mutex>

#include "host/tools/FrameSource.h"

namespace VexluneHostTool {

class StoppableSource : public FrameSource {
public:
    StoppableSource(FrameSource& inner, const std::atomic<int>& stop) : mInner(inner), mStop(stop) {}
    int32_t Width() const override { return mInner.Width(); }
    int32_t Height() const override { return mInner.Height(); }
    int64_t RateNumerator() const override { return mInner.RateNumerator(); }
    int64_t RateDenominator() const override { return mInner.RateDenominator(); }
    int64_t FrameCountHint() const override { return mInner.FrameCountHint(); }
    bool Next(std::vector<uint8_t>& bgra) override;
    std::string Truncation() const override { return mInner.Truncation(); }
    std::vector<std::string> Damage() const override { return mInner.Damage(); }

    // The name of a frame read (FrameName of the inner source), forgotten
    // once taken.
    std::string TakeName(int64_t index);
    // The frames read so far.
    int64_t FramesRead() const { return mRead.load(std::memory_order_acquire); }
    // The signal that stopped the reading, or 0.
    int Stopped() const { return mStopped.load(std::memory_order_acquire); }

private:
    FrameSource& mInner;
    const std::atomic<int>& mStop;
    std::atomic<int64_t> mRead{0};
    std::atomic<int> mStopped{0};
    std::mutex mMutex;
    std::map<int64_t, std::string> mNames; // of the frames read and not yet taken, when they have names
};

} // namespace VexluneHostTool
