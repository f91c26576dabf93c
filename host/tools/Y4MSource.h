// The frames of a YUV4MPEG2 stream: a file, a FIFO, a pipe or the standard
// input, read in one pass. A stop of the stream's bytes (StreamBytes) ends
// the frames as the end of the stream does, the frame begun dropped.
#pragma once

#include <memory>
#include <string>

#include "host/tools/FrameSource.h"
#include "host/tools/StreamBytes.h"
#include "host/tools/Y4MReader.h"

namespace VexluneHostTool {

class Y4MSource : public FrameSource {
public:
    // The stream's first bytes were read already to recognise it (consumed).
    Y4MSource(std::unique_ptr<StreamBytes> stream, const std::string& name, const std::string& consumed);
    int32_t Width() const override { return mReader.Width(); }
    int32_t Height() const override { return mReader.Height(); }
    int64_t RateNumerator() const override { return mReader.RateNumerator(); }
    int64_t RateDenominator() const override { return mReader.RateDenominator(); }
    int64_t FrameCountHint() const override { return mReader.EstimatedFrameCount(); }
    bool Next(std::vector<uint8_t>& bgra) override;
    std::string Truncation() const override { return mTruncation; }
    std::vector<std::string> Damage() const override;

private:
    std::string mName;
    Y4MReader mReader;
    int64_t mFrames = 0;
    std::string mTruncation;
    std::string mDamage; // the frame header or read that failed
};

} // namespace VexluneHostTool
