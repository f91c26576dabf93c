// A frame source for the host tool's tests.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/tools/FrameSource.h"
#include "host/tools/ToolFailure.h"

namespace VexluneHostTool {

// Frames of 64 bytes holding their index (modulo 256); fails at failAt (when >= 0), ends
// after count frames, cut off when truncated.
class CountingSource : public FrameSource {
public:
    CountingSource(int32_t count, int32_t failAt, bool truncated)
        : mCount(count), mFailAt(failAt), mTruncated(truncated)
    {
    }
    int32_t Width() const override { return 4; }
    int32_t Height() const override { return 4; }
    int64_t RateNumerator() const override { return 30; }
    int64_t RateDenominator() const override { return 1; }
    int64_t FrameCountHint() const override { return mCount; }
    bool Next(std::vector<uint8_t>& bgra) override
    {
        if (mNext == mFailAt)
            throw Failure(kExitInput, "frame " + std::to_string(mNext) + " is damaged");
        if (mNext >= mCount)
            return false;
        bgra.assign(64, static_cast<uint8_t>(mNext));
        ++mNext;
        return true;
    }
    std::string FrameName(int64_t index) const override { return "f" + std::to_string(index); }
    std::string Truncation() const override { return mTruncated && mNext >= mCount ? "frame cut off" : ""; }

private:
    int32_t mCount, mFailAt;
    bool mTruncated;
    int32_t mNext = 0;
};

} // namespace VexluneHostTool
