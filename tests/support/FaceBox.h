// A face's box in pixels as the tests compare them, and the overlap of two
// boxes (intersection over union).
#pragma once

#include <algorithm>
#include <cstdint>

namespace TestSupport {

struct Box {
    int32_t x, y, width, height; // pixels, rows from the top of the picture
};

// Intersection over union; 0 for boxes that do not meet.
inline double Overlap(const Box& a, const Box& b)
{
    const int32_t x0 = std::max(a.x, b.x);
    const int32_t y0 = std::max(a.y, b.y);
    const int32_t x1 = std::min(a.x + a.width, b.x + b.width);
    const int32_t y1 = std::min(a.y + a.height, b.y + b.height);
    if (x1 <= x0 || y1 <= y0)
        return 0.0;
    const double common = double(x1 - x0) * (y1 - y0);
    return common / (double(a.width) * a.height + double(b.width) * b.height - common);
}

} // namespace TestSupport
