// YUV4MPEG2 text of BGRA pictures (8-bit 4:2:0, BT.601 limited range), as
// the tests and the frame benchmark write their videos.
#pragma once

#include <cstdint>
#include <string>

namespace VexluneHostTool {

// The stream header of frames of width x height at num/den frames per second.
std::string Y4MHeader(int32_t width, int32_t height, int64_t rateNumerator, int64_t rateDenominator);

// One frame ("FRAME" line and planes) of BGRA rows of an even width and
// height; bottomUp when the top of the picture is the last row in memory.
std::string Y4MFrame(const uint8_t* bgra, int32_t width, int32_t height, bool bottomUp);

} // namespace VexluneHostTool
