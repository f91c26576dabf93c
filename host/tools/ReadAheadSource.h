// Reads and decodes the frames of another source on a thread of its own, a
// few frames ahead of the face search (on the caller's thread when no thread
// can be started).
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>

#include "host/tools/FrameSource.h"

namespace VexluneHostTool {

class ReadAheadSource : public FrameSource {
public:
    static constexpr size_t kDepth = 4;

    // The inner source's first frame may already have been read; its size
    // and rate are read before the thread starts.
    explicit ReadAheadSource(FrameSource& inner);
    ~ReadAheadSource() override;
    int32_t Width() const override { return mWidth; }
    int32_t Height() const override { return mHeight; }
    int64_t RateNumerator() const override { return mRateNum; }
    int64_t RateDenominator() const override { return mRateDen; }
    int64_t FrameCountHint() const override { return mCountHint; }
    // Rethrows on this thread what the reading thread threw.
    bool Next(std::vector<uint8_t>& bgra) override;
    // true once Next would not wait (a frame is ready or the frames ended),
    // false when timeout passed before; always true without a thread.
    bool AwaitFrame(std::chrono::milliseconds timeout);
    std::string FrameName(int64_t index) const override;
    std::string Truncation() const override;
    std::vector<std::string> Damage() const override;

private:
    void Read();

    FrameSource& mInner;
    const int32_t mWidth, mHeight;
    const int64_t mRateNum, mRateDen, mCountHint;
    mutable std::mutex mMutex;
    std::condition_variable mChanged;
    std::deque<std::vector<uint8_t>> mReady;
    std::vector<std::vector<uint8_t>> mSpare; // buffers handed back, to reuse
    bool mEnded = false;
    bool mStop = false;
    bool mInline = false; // no reading thread: Next reads the inner source
    std::exception_ptr mError;
    std::thread mThread;
};

} // namespace VexluneHostTool
