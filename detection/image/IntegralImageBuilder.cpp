// The integral-image builders, one per view type. Plain scalar code: one pass
// over the source, each element from the one above and a running row sum, no
// per-pixel allocation.
#include "detection/image/IntegralImageBuilder.h"

#include "detection/base/EngineMath.h"
#include "detection/image/VqIntegralImage.h"

namespace DetectionUtils {

namespace gil = boost::gil;

uint8_t greyLum(uint8_t r, uint8_t g, uint8_t b)
{
    return static_cast<uint8_t>((4915 * r + 9667 * g + 1802 * b + 8192) >> 14);
}

uint8_t channelMul(uint8_t p, uint8_t q)
{
    const int t = p * q + 128;
    return static_cast<uint8_t>((t + (t >> 8)) >> 8);
}

uint8_t greyOfRgba(uint8_t r, uint8_t g, uint8_t b, uint8_t a)
{
    return greyLum(channelMul(r, a), channelMul(g, a), channelMul(b, a));
}

uint8_t greyOfCmyk(uint8_t c, uint8_t m, uint8_t y, uint8_t k)
{
    return channelMul(static_cast<uint8_t>(255 - greyLum(c, m, y)), static_cast<uint8_t>(255 - k));
}

namespace {

// Fills the tables of a width x height source row by row; greyRow(j, out)
// writes the grey values of source row j into out.
template <class GreyRow>
void fillTables(int32_t width, int32_t height, VqIntegralImage& target, GreyRow greyRow)
{
    target.resize(width, height);
    if (width <= 0 || height <= 0)
        return;
    const std::ptrdiff_t stride = target.stride();
    std::vector<uint8_t> grey(static_cast<size_t>(width));
    int32_t* sums = target.sums.data();
    double* squares = target.squares.data();
    for (int32_t j = 0; j < height; ++j) {
        greyRow(j, grey.data());
        int32_t* s = sums + (j + 1) * stride;
        const int32_t* sUp = s - stride;
        double* q = squares + (j + 1) * stride;
        const double* qUp = q - stride;
        s[0] = 0;
        q[0] = 0.0;
        // sums(x, y) = sums(x, y - 1) + the sum of the row up to x: the same
        // 32-bit wrap-around value as sums(x, y - 1) - sums(x - 1, y - 1) +
        // sums(x - 1, y) + g. Every squares value is an integer below 2^53
        // (at most 255^2 * 2^31), so double arithmetic is exact in any order
        // and the running row sum in 64 bits gives the same values.
        uint32_t rowSum = 0;
        int64_t rowSquares = 0;
        const uint8_t* gRow = grey.data();
        for (int32_t x = 1; x <= width; ++x) {
            const int32_t g = gRow[x - 1];
            rowSum += static_cast<uint32_t>(g);
            rowSquares += g * g;
            s[x] = wrapAdd(sUp[x], static_cast<int32_t>(rowSum));
            q[x] = qUp[x] + static_cast<double>(rowSquares);
        }
    }
}

template <class View, class Grey>
void fillFromView(const View& v, VqIntegralImage& target, Grey grey)
{
    fillTables(static_cast<int32_t>(v.width()), static_cast<int32_t>(v.height()), target,
               [&](int32_t j, uint8_t* out) {
                   auto it = v.row_begin(j);
                   for (std::ptrdiff_t i = 0; i < v.width(); ++i, ++it)
                       out[i] = grey(*it);
               });
}

template <class Px>
uint8_t rgbGrey(const Px& p)
{
    return greyLum(gil::get_color(p, gil::red_t()), gil::get_color(p, gil::green_t()),
                   gil::get_color(p, gil::blue_t()));
}

template <class Px>
uint8_t rgbaGrey(const Px& p)
{
    return greyOfRgba(gil::get_color(p, gil::red_t()), gil::get_color(p, gil::green_t()),
                      gil::get_color(p, gil::blue_t()), gil::get_color(p, gil::alpha_t()));
}

template <class Px>
uint8_t cmykGrey(const Px& p)
{
    return greyOfCmyk(gil::get_color(p, gil::cyan_t()), gil::get_color(p, gil::magenta_t()),
                      gil::get_color(p, gil::yellow_t()), gil::get_color(p, gil::black_t()));
}

} // namespace

void IntegralImageBuilder::operator()(const gil::gray8c_view_t& v) const
{
    fillFromView(v, target, [](const auto& p) { return static_cast<uint8_t>(gil::at_c<0>(p)); });
}

void IntegralImageBuilder::operator()(const gil::rgb8c_view_t& v) const
{
    fillFromView(v, target, [](const auto& p) { return rgbGrey(p); });
}

void IntegralImageBuilder::operator()(const gil::bgr8c_view_t& v) const
{
    fillFromView(v, target, [](const auto& p) { return rgbGrey(p); });
}

void IntegralImageBuilder::operator()(const gil::rgba8c_view_t& v) const
{
    fillFromView(v, target, [](const auto& p) { return rgbaGrey(p); });
}

void IntegralImageBuilder::operator()(const gil::cmyk8c_view_t& v) const
{
    fillFromView(v, target, [](const auto& p) { return cmykGrey(p); });
}

void IntegralImageBuilder::operator()(const gil::rgb8c_planar_view_t& v) const
{
    fillFromView(v, target, [](const auto& p) { return rgbGrey(p); });
}

void IntegralImageBuilder::operator()(const gil::rgba8c_planar_view_t& v) const
{
    fillFromView(v, target, [](const auto& p) { return rgbaGrey(p); });
}

void IntegralImageBuilder::operator()(const gil::cmyk8c_planar_view_t& v) const
{
    fillFromView(v, target, [](const auto& p) { return cmykGrey(p); });
}

void buildFirstChannelIntegral(const uint8_t* firstRow, std::ptrdiff_t rowBytes, int32_t width,
                               int32_t height, int32_t channels, VqIntegralImage& target)
{
    fillTables(width, height, target, [&](int32_t j, uint8_t* out) {
        const uint8_t* row = firstRow + j * rowBytes;
        for (int32_t i = 0; i < width; ++i)
            out[i] = row[static_cast<std::ptrdiff_t>(i) * channels];
    });
}

} // namespace DetectionUtils
