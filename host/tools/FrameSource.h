// The frames of a video, one at a time, as BGRA rows with the top of the
// picture last in memory (the host's frame layout).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace VexluneHostTool {

class FrameSource {
public:
    virtual ~FrameSource() = default;
    virtual int32_t Width() const = 0;
    virtual int32_t Height() const = 0;
    // Frames per second as a fraction.
    virtual int64_t RateNumerator() const = 0;
    virtual int64_t RateDenominator() const = 0;
    // The frame count when known in advance, else 0.
    virtual int64_t FrameCountHint() const = 0;
    // true with a frame; false at the end. A stream that ends inside a
    // frame ends with false, and Truncation() then says what was dropped; a
    // damaged frame is left out (Damage() names it), and a stream that
    // cannot be read past it ends there.
    virtual bool Next(std::vector<uint8_t>& bgra) = 0;
    // The file a frame came from ("" when the frames have no files); asked
    // once the frames are read.
    virtual std::string FrameName(int64_t /*index*/) const { return ""; }
    // Empty, or the reason the last frame was dropped.
    virtual std::string Truncation() const { return ""; }
    // The damaged frames left out, one line each (empty when none).
    virtual std::vector<std::string> Damage() const { return {}; }
};

} // namespace VexluneHostTool
