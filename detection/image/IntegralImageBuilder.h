// The integral-image builders: one per view type, applied through the
// eight-view variant's dispatch. Plain scalar code, one pass over the source.
#pragma once

#include <cstdint>

#include <boost/gil.hpp>

#include "detection/image/ImageView.h"

namespace DetectionUtils {

class VqIntegralImage;

// The grey values of the view types (the default conversions to gray8).
uint8_t greyLum(uint8_t r, uint8_t g, uint8_t b);
uint8_t channelMul(uint8_t p, uint8_t q);
uint8_t greyOfRgba(uint8_t r, uint8_t g, uint8_t b, uint8_t a);
uint8_t greyOfCmyk(uint8_t c, uint8_t m, uint8_t y, uint8_t k);

// Holds the target tables; the variant's dispatch applies it to the view's
// concrete type.
struct IntegralImageBuilder {
    VqIntegralImage& target;
    // Large sources in bands spread over the pool (the same tables).
    bool inBands = false;

    void operator()(const boost::gil::gray8c_view_t& v) const;
    void operator()(const boost::gil::rgb8c_view_t& v) const;
    void operator()(const boost::gil::bgr8c_view_t& v) const;
    void operator()(const boost::gil::rgba8c_view_t& v) const;
    void operator()(const boost::gil::cmyk8c_view_t& v) const;
    void operator()(const boost::gil::rgb8c_planar_view_t& v) const;
    void operator()(const boost::gil::rgba8c_planar_view_t& v) const;
    void operator()(const boost::gil::cmyk8c_planar_view_t& v) const;
};

// Tables of the first channel in memory order of an interleaved view of n
// 8-bit channels (n = 1, 3 or 4): pixels start at rows[y] and lie n bytes
// apart.
void buildFirstChannelIntegral(const uint8_t* firstRow, std::ptrdiff_t rowBytes,
                               int32_t width, int32_t height, int32_t channels,
                               VqIntegralImage& target);

} // namespace DetectionUtils
