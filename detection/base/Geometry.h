// Points and rectangles of the engine, with its rounding rule.
#pragma once

#include <cstdint>

#include <boost/gil/point.hpp>

#include "detection/base/EngineMath.h"

namespace DetectionUtils {

using IntPoint = boost::gil::point<int32_t>;
using DoublePoint = boost::gil::point<double>;

// An integer rectangle of two corners: (x0, y0) inclusive, (x1, y1) exclusive.
struct IntRect {
    int32_t x0 = 0;
    int32_t y0 = 0;
    int32_t x1 = 0;
    int32_t y1 = 0;
};

inline bool operator==(const IntRect& a, const IntRect& b)
{
    return a.x0 == b.x0 && a.y0 == b.y0 && a.x1 == b.x1 && a.y1 == b.y1;
}

inline DoublePoint toDouble(const IntPoint& p) { return DoublePoint(p.x, p.y); }
inline DoublePoint scaled(const DoublePoint& p, double f) { return DoublePoint(p.x * f, p.y * f); }
inline IntPoint plus(const IntPoint& a, const IntPoint& b) { return IntPoint(a.x + b.x, a.y + b.y); }
inline IntPoint minus(const IntPoint& a, const IntPoint& b) { return IntPoint(a.x - b.x, a.y - b.y); }
inline IntPoint roundHalfAway(const DoublePoint& p) { return IntPoint(roundHalfAway(p.x), roundHalfAway(p.y)); }
inline IntPoint rectSize(const IntRect& r) { return IntPoint(r.x1 - r.x0, r.y1 - r.y0); }
inline IntRect moved(const IntRect& r, const IntPoint& d)
{
    return IntRect{r.x0 + d.x, r.y0 + d.y, r.x1 + d.x, r.y1 + d.y};
}

} // namespace DetectionUtils
