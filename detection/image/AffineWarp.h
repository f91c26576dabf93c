// Resampling of a view through a 2 x 3 affine matrix, and the patch cut of a
// rotated, scaled rectangle. The matrix maps source coordinates to
// destination coordinates: (x, y) -> (a x + c y + e, b x + d y + f).
// The destination is interleaved with the source's channels (for a planar
// source an interleaved view of the same colour layout).
#pragma once

#include <cfloat>
#include <cmath>
#include <cstdint>

#include <boost/gil.hpp>
#include <boost/gil/extension/numeric/affine.hpp>

#include "detection/base/Geometry.h"
#include "detection/image/PixelSamplers.h"

namespace DetectionUtils {

using AffineMatrix = boost::gil::matrix3x2<double>;

enum SamplingMethod : int32_t {
    kSampleNearest = 0,
    kSampleBilinear = 1,
    kSampleBicubic = 2,
};

// The accepted-matrix test of the warp: |det| >= 1, or |det| * DBL_MAX above
// each of |a|, |b|, |c| and |d| (so a zero determinant and NaN are refused).
inline bool affineInvertible(const AffineMatrix& m, double det)
{
    const double ad = std::fabs(det);
    if (ad >= 1.0)
        return true;
    const double g = ad * DBL_MAX;
    return g > std::fabs(m.a) && g > std::fabs(m.b) && g > std::fabs(m.c) && g > std::fabs(m.d);
}

namespace detail {

template <class SrcView, class DstView, class Sampler>
void warpRows(const SrcView& src, const DstView& dst, const AffineMatrix& inv,
              const typename SrcView::value_type& fill, Sampler sample)
{
    auto map = [&inv](double x, double y) {
        return DoublePoint((inv.c * y + x * inv.a) + inv.e, (inv.b * x + inv.d * y) + inv.f);
    };
    const DoublePoint p0 = map(0.0, 0.0);
    const DoublePoint s10 = map(1.0, 0.0);
    const DoublePoint sRow = map(-static_cast<double>(dst.width()), 1.0);
    const DoublePoint pixelStep(s10.x - p0.x, s10.y - p0.y);
    const DoublePoint rowStep(sRow.x - p0.x, sRow.y - p0.y);
    DoublePoint pos = p0;
    typename SrcView::value_type out = fill;
    for (std::ptrdiff_t y = 0; y < dst.height(); ++y) {
        typename DstView::x_iterator row = dst.row_begin(y);
        for (std::ptrdiff_t x = 0; x < dst.width(); ++x) {
            sample(src, pos, fill, out);
            row[x] = out;
            pos.x += pixelStep.x;
            pos.y += pixelStep.y;
        }
        pos.x += rowStep.x;
        pos.y += rowStep.y;
    }
}

} // namespace detail

// Fills every destination pixel from the source through the inverse of m,
// with method 0 nearest, 1 bilinear, 2 bicubic and fill as the fallback.
// Throws "not invertible" or "unsupported sampling method" (const char*),
// in that order of testing, before any pixel is written.
template <class SrcView, class DstView>
void warpAffine(const SrcView& src, const DstView& dst, const AffineMatrix& m,
                const typename SrcView::value_type& fill, int32_t method)
{
    const double det = m.a * m.d - m.b * m.c;
    if (!affineInvertible(m, det))
        throw "not invertible";
    const double r = 1.0 / det;
    AffineMatrix inv;
    inv.a = r * m.d;
    inv.b = -(r * m.b);
    inv.c = -(r * m.c);
    inv.d = r * m.a;
    inv.e = -(m.e * inv.a) - m.f * inv.c;
    inv.f = -(m.e * inv.b) - m.f * inv.d;
    using Pixel = typename SrcView::value_type;
    switch (method) {
    case kSampleNearest:
        detail::warpRows(src, dst, inv, fill,
                         [](const SrcView& s, const DoublePoint& p, const Pixel& fb, Pixel& o) { nearestSample(s, p, fb, o); });
        break;
    case kSampleBilinear:
        detail::warpRows(src, dst, inv, fill,
                         [](const SrcView& s, const DoublePoint& p, const Pixel& fb, Pixel& o) { bilinearSample(s, p, fb, o); });
        break;
    case kSampleBicubic:
        detail::warpRows(src, dst, inv, fill,
                         [](const SrcView& s, const DoublePoint& p, const Pixel& fb, Pixel& o) { bicubicSample(s, p, fb, o); });
        break;
    default:
        throw "unsupported sampling method";
    }
}

// A pixel of the view's type with every channel set to v.
template <class View>
typename View::value_type uniformPixel(uint8_t v)
{
    typename View::value_type p;
    constexpr int kChannels = boost::gil::num_channels<View>::value;
    for (int c = 0; c < kChannels; ++c)
        p[c] = v;
    return p;
}

// The matrix that takes rect, turned by angle about its centre, onto a
// destination of dstWidth x dstHeight with the centres on each other.
AffineMatrix patchMatrix(const IntRect& rect, double angle, int32_t dstWidth, int32_t dstHeight);

// Cuts rect, turned by angle (radians) about its centre, out of the source so
// that it fills the destination; fill value 127 in every channel. Throws what
// warpAffine throws.
template <class SrcView, class DstView>
void extractPatch(const SrcView& src, const DstView& dst, const IntRect& rect, double angle, int32_t method)
{
    const AffineMatrix m = patchMatrix(rect, angle, static_cast<int32_t>(dst.width()), static_cast<int32_t>(dst.height()));
    warpAffine(src, dst, m, uniformPixel<SrcView>(127), method);
}

} // namespace DetectionUtils
