// Per-pixel samplers of the engine's resampling: nearest, bilinear and
// bicubic. Each writes one output pixel from a real-valued source position
// and falls back to a given pixel where the neighbourhood it needs lies
// outside the view. Pixel (i, j) is sampled exactly at (i, j).
//
// The samplers are templates over the eight view types; channels are read in
// memory order, so views of the same layout behave alike.
#pragma once

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>

#include <boost/gil.hpp>

#include "detection/base/EngineMath.h"
#include "detection/base/Geometry.h"

namespace DetectionUtils {

// A rectangle of doubles (maxima exclusive).
struct DoubleRect {
    double x0 = 0.0;
    double y0 = 0.0;
    double x1 = 0.0;
    double y1 = 0.0;
};

// The cubic B-spline (truncated-power form).
double bicubicKernel(double x);

// The tabulated kernel for x in [-2, 2]: the entry at or below x. The table
// is built on the first call. Arguments whose entry lies outside the table
// give 0 (the kernel is 0 there).
double bicubicWeight(double x);

// The table behind bicubicWeight: count entries, the first at argument
// start, scale entries per unit of argument.
struct BicubicTable {
    const double* values = nullptr;
    int32_t count = 0;
    double start = 0.0;
    double scale = 0.0;
};
const BicubicTable& bicubicTable();

// bicubicWeight(x) read from the table.
inline double bicubicWeightIn(const BicubicTable& table, double x)
{
    // The entry trunc(v) lies in [0, count) exactly where v lies in
    // (-1, count) (-0.0 is entry 0).
    const double v = (x - table.start) * table.scale;
    if (!(v > -1.0 && v < static_cast<double>(table.count)))
        return 0.0;
    return table.values[static_cast<int>(v)];
}

// (max of minima, min of maxima); may be empty, is not normalised.
IntRect intersectRect(const IntRect& a, const IntRect& b);

// Centre of an integer rectangle: sums in i32, halved in single precision.
DoublePoint rectCentre(const IntRect& r);
// Centre of a rectangle of doubles.
DoublePoint rectCentre(const DoubleRect& r);

namespace detail {

// The floor of a coordinate as a 64-bit integer; false for a value that is
// not finite or too large for any view, which the samplers answer with the
// fallback.
inline bool floorCoordinate(double v, int64_t& out)
{
    if (!(std::fabs(v) < 1e15))
        return false;
    // Exact in 64 bits at these magnitudes: truncation, one lower below it.
    const int64_t t = static_cast<int64_t>(v);
    out = static_cast<double>(t) > v ? t - 1 : t;
    return true;
}

template <class Pixel>
inline uint8_t channelOf(const Pixel& p, int c)
{
    return static_cast<uint8_t>(p[c]);
}

// The truncation of v clamped to 0..255 (NaN gives 0): trunc(v) > 0 exactly
// where v >= 1, trunc(v) >= 255 where v >= 255.
inline uint8_t truncToByte(double v)
{
    if (!(v >= 1.0))
        return 0;
    if (v >= 255.0)
        return 255;
    return static_cast<uint8_t>(static_cast<int>(v));
}

} // namespace detail

template <class View>
void bicubicSample(const View& src, const DoublePoint& p, const typename View::value_type& fallback,
                   typename View::value_type& out)
{
    constexpr int kChannels = boost::gil::num_channels<View>::value;
    int64_t fx = 0;
    int64_t fy = 0;
    if (!detail::floorCoordinate(p.x, fx) || !detail::floorCoordinate(p.y, fy)) {
        out = fallback;
        return;
    }
    const double dx = p.x - static_cast<double>(fx);
    const double dy = p.y - static_cast<double>(fy);
    const BicubicTable& table = bicubicTable();
    // Each tap's weight is its column's weight times its row's: the column
    // weights are read once.
    double wx[4];
    for (int i = 0; i < 4; ++i)
        wx[i] = bicubicWeightIn(table, static_cast<double>(i - 1) - dx);
    double sum[kChannels] = {};
    if (fx >= 1 && fy >= 1 && fx + 3 <= src.width() && fy + 3 <= src.height()) {
        // All 16 taps inside: the sums need no normalising.
        for (int j = 0; j < 4; ++j) {
            const double wy = bicubicWeightIn(table, dy - static_cast<double>(j - 1));
            typename View::x_iterator row = src.row_begin(static_cast<std::ptrdiff_t>(fy - 1 + j)) +
                                            static_cast<std::ptrdiff_t>(fx - 1);
            for (int i = 0; i < 4; ++i) {
                const double w = wx[i] * wy;
                const auto& px = row[i];
                for (int c = 0; c < kChannels; ++c)
                    sum[c] = static_cast<double>(detail::channelOf(px, c)) * w + sum[c];
            }
        }
        // The weights of an axis do not sum to exactly 1, so a sum can leave
        // 0..255 slightly: it is clamped rather than wrapped.
        for (int c = 0; c < kChannels; ++c)
            out[c] = detail::truncToByte(sum[c]);
        return;
    }
    const int64_t xMin = std::max<int64_t>(fx - 1, 0);
    const int64_t yMin = std::max<int64_t>(fy - 1, 0);
    const int64_t xMax = std::min<int64_t>(fx + 3, src.width());
    const int64_t yMax = std::min<int64_t>(fy + 3, src.height());
    if (xMax <= xMin || yMax <= yMin) {
        out = fallback;
        return;
    }
    double wsum = 0.0;
    for (int64_t y = yMin; y < yMax; ++y) {
        const double wy = bicubicWeightIn(table, dy - static_cast<double>(y - fy));
        typename View::x_iterator row = src.row_begin(static_cast<std::ptrdiff_t>(y));
        for (int64_t x = xMin; x < xMax; ++x) {
            const double w = wx[x - fx + 1] * wy;
            const auto& px = row[static_cast<std::ptrdiff_t>(x)];
            for (int c = 0; c < kChannels; ++c)
                sum[c] = static_cast<double>(detail::channelOf(px, c)) * w + sum[c];
            wsum = w + wsum;
        }
    }
    // Fewer than 16 taps (the full set is taken above): normalised by the
    // weights inside.
    if (wsum < DBL_EPSILON) {
        out = fallback;
        return;
    }
    if (kChannels == 1) {
        out[0] = detail::truncToByte(sum[0] / wsum);
        return;
    }
    const double r = 1.0 / wsum;
    for (int c = 0; c < kChannels; ++c)
        out[c] = detail::truncToByte(sum[c] * r);
}

template <class View>
void bilinearSample(const View& src, const DoublePoint& p, const typename View::value_type& fallback,
                    typename View::value_type& out)
{
    constexpr int kChannels = boost::gil::num_channels<View>::value;
    int64_t x0 = 0;
    int64_t y0 = 0;
    if (!detail::floorCoordinate(p.x, x0) || !detail::floorCoordinate(p.y, y0) || x0 < 0 ||
        x0 + 1 >= src.width() || y0 < 0 || y0 + 1 >= src.height()) {
        out = fallback;
        return;
    }
    const double dx = p.x - static_cast<double>(x0);
    const double dy = p.y - static_cast<double>(y0);
    const double w00 = (1.0 - dx) * (1.0 - dy);
    const double w10 = (1.0 - dy) * dx;
    const double w01 = (1.0 - dx) * dy;
    const double w11 = dy * dx;
    typename View::x_iterator row0 = src.row_begin(static_cast<std::ptrdiff_t>(y0));
    typename View::x_iterator row1 = src.row_begin(static_cast<std::ptrdiff_t>(y0 + 1));
    const auto& p00 = row0[static_cast<std::ptrdiff_t>(x0)];
    const auto& p10 = row0[static_cast<std::ptrdiff_t>(x0 + 1)];
    const auto& p01 = row1[static_cast<std::ptrdiff_t>(x0)];
    const auto& p11 = row1[static_cast<std::ptrdiff_t>(x0 + 1)];
    for (int c = 0; c < kChannels; ++c) {
        const double v = ((w00 * detail::channelOf(p00, c) + w10 * detail::channelOf(p10, c)) +
                          w01 * detail::channelOf(p01, c)) +
                         w11 * detail::channelOf(p11, c);
        out[c] = detail::truncToByte(v);
    }
}

template <class View>
void nearestSample(const View& src, const DoublePoint& p, const typename View::value_type& fallback,
                   typename View::value_type& out)
{
    // Values that do not fit an i32 round to INT32_MIN and fall back.
    const int32_t x = roundHalfAway(p.x);
    const int32_t y = roundHalfAway(p.y);
    if (x >= 0 && x < src.width() && y >= 0 && y < src.height())
        out = src(x, y);
    else
        out = fallback;
}

} // namespace DetectionUtils
