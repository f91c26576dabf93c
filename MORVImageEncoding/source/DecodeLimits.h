#pragma once

#include <cstdint>

// What one encoded image may make a decoder allocate and touch.
namespace MORV {
namespace ImageEncoding {

// The most pixels a decoded image may have, whatever its format: 2^26 (67,108,864, for
// example 8192 x 8192; 256 MiB of BGRA). A file that claims more is refused with its decoder's
// failure code (1 for BMP, 8 for JPEG and PNG) before any pixel memory is taken.
constexpr int64_t kMaxDecodedPixels = 67108864;

// True when width x height (each at least 0) is within kMaxDecodedPixels.
constexpr bool WithinDecodedPixelLimit(uint64_t width, uint64_t height)
{
    return width <= static_cast<uint64_t>(kMaxDecodedPixels) && height <= static_cast<uint64_t>(kMaxDecodedPixels) &&
           width * height <= static_cast<uint64_t>(kMaxDecodedPixels);
}

} // namespace ImageEncoding
} // namespace MORV
