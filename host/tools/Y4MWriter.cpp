/*
 * Converts BGRA pictures into the bytes of a YUV4MPEG2 stream: one header string, then one string
 * per frame holding a full-size Y plane followed by U and V planes of half the width and height.
 */
#include "host/tools/Y4MWriter.h"

#include <algorithm>

namespace VexluneHostTool {

namespace {

uint8_t Clamp(double v)
{
    // The cast truncates, so adding 0.5 first rounds to the nearest level: 234.6 becomes 235.1 and
    // is stored as 235.
    return static_cast<uint8_t>(std::min(255.0, std::max(0.0, v + 0.5)));
}

} // namespace

std::string Y4MHeader(int32_t width, int32_t height, int64_t rateNumerator, int64_t rateDenominator)
{
    return "YUV4MPEG2 W" + std::to_string(width) + " H" + std::to_string(height) + " F" +
           std::to_string(rateNumerator) + ":" + std::to_string(rateDenominator) +
           " Ip A1:1 C420jpeg XYSCSS=420JPEG\n";
}

std::string Y4MFrame(const uint8_t* bgra, int32_t width, int32_t height, bool bottomUp)
{
    const size_t w = static_cast<size_t>(width);
    const size_t h = static_cast<size_t>(height);
    std::string planes(w * h + 2 * (w / 2) * (h / 2), '\0');
    char* y = &planes[0];
    char* u = y + w * h;
    char* v = u + (w / 2) * (h / 2);
    // Row 0 is the top of the picture here: with bottomUp and h = 4 it reads row 3 in memory.
    auto at = [&](size_t x, size_t row) { return bgra + ((bottomUp ? h - 1 - row : row) * w + x) * 4; };
    for (size_t row = 0; row < h; ++row)
        for (size_t x = 0; x < w; ++x) {
            const uint8_t* p = at(x, row);
            *y++ = static_cast<char>(Clamp(16.0 + (65.738 * p[2] + 129.057 * p[1] + 25.064 * p[0]) / 256.0));
        }
    for (size_t row = 0; row + 1 < h; row += 2)
        for (size_t x = 0; x + 1 < w; x += 2) {
            // Each U and V sample comes from the mean of a 2x2 block; k = 0 to 3 visits the
            // offsets (0,0), (1,0), (0,1) and (1,1).
            double r = 0, g = 0, b = 0;
            for (size_t k = 0; k < 4; ++k) {
                const uint8_t* p = at(x + k % 2, row + k / 2);
                b += p[0] / 4.0;
                g += p[1] / 4.0;
                r += p[2] / 4.0;
            }
            *u++ = static_cast<char>(Clamp(128.0 + (-37.945 * r - 74.494 * g + 112.439 * b) / 256.0));
            *v++ = static_cast<char>(Clamp(128.0 + (112.439 * r - 94.154 * g - 18.285 * b) / 256.0));
        }
    return "FRAME\n" + planes;
}

} // namespace VexluneHostTool
