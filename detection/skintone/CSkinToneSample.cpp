#include "detection/skintone/CSkinToneSample.h"

#include <algorithm>
#include <cstdint>

#include "detection/base/EngineMath.h"
#include "detection/image/IntegralImageBuilder.h"

namespace DetectionUtils {

namespace {

namespace gil = boost::gil;

// The image library's default 8-bit cmyk-to-rgb conversion of one channel:
// 255 - ((ink x (255 - black) + black) mod 256), the product being the 8-bit
// channel product (so the sum never exceeds 255).
int cmykToRgb(uint8_t ink, uint8_t black)
{
    return 255 - ((channelMul(ink, static_cast<uint8_t>(255 - black)) + black) & 0xFF);
}

} // namespace

float CSkinToneSample::evaluateRgb(int R, int G, int B) const
{
    const int s = R + G + B;
    if (s == 0)
        return -1000.0f;
    if (logLikelihood.empty())
        return 0.0f;
    const double r = R * (1.0 / s);
    const double g = G * (1.0 / s);
    const double dx = (r - mean.x) / std.x;
    const double dy = (g - mean.y) / std.y;
    const double q = (dx * dx + dy * dy) / static_cast<double>(step);
    // Out-of-range and NaN distances truncate to INT32_MIN, which compares
    // as a large unsigned number: the last bin.
    const uint32_t i = static_cast<uint32_t>(truncToInt32(q));
    const uint32_t last = static_cast<uint32_t>(logLikelihood.size() - 1);
    return logLikelihood[std::min(i, last)];
}

float CSkinToneSample::evaluate(const gil::rgb8c_view_t& patch) const
{
    const auto& px = patch(p.x, p.y);
    return evaluateRgb(gil::at_c<0>(px), gil::at_c<1>(px), gil::at_c<2>(px));
}

float CSkinToneSample::evaluate(const gil::bgr8c_view_t& patch) const
{
    const auto& px = patch(p.x, p.y);
    return evaluateRgb(gil::at_c<2>(px), gil::at_c<1>(px), gil::at_c<0>(px));
}

float CSkinToneSample::evaluate(const gil::rgba8c_view_t& patch) const
{
    const auto& px = patch(p.x, p.y);
    const uint8_t a = gil::at_c<3>(px);
    return evaluateRgb(channelMul(gil::at_c<0>(px), a), channelMul(gil::at_c<1>(px), a),
                       channelMul(gil::at_c<2>(px), a));
}

float CSkinToneSample::evaluate(const gil::cmyk8c_view_t& patch) const
{
    const auto& px = patch(p.x, p.y);
    const int k = gil::at_c<3>(px);
    return evaluateRgb(cmykToRgb(gil::at_c<0>(px), k), cmykToRgb(gil::at_c<1>(px), k),
                       cmykToRgb(gil::at_c<2>(px), k));
}

} // namespace DetectionUtils
