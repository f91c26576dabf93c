// The integral-image builders, one per view type. Plain scalar code: one pass
// over the source, each element from the one above and a running row sum, no
// per-pixel allocation; for large sources optionally the same sums in two
// passes spread over the pool.
#include "detection/image/IntegralImageBuilder.h"

#include <algorithm>
#include <vector>

#include "detection/base/EngineMath.h"
#include "detection/image/VqIntegralImage.h"
#include "detection/parallel/ParallelReduce.h"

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

// One table row from the grey values of its source row: the running sums of
// the row, with the row above added when WithUp.
//   sums(x, y) = sums(x, y - 1) + the sum of the row up to x: the same
//   32-bit wrap-around value as sums(x, y - 1) - sums(x - 1, y - 1) +
//   sums(x - 1, y) + g. Every squares value is an integer below 2^53 (at
//   most 255^2 * 2^31), so double arithmetic is exact in any order and the
//   running row sum in 64 bits gives the same values.
template <bool WithUp>
void rowPass(const uint8_t* grey, int32_t width, int32_t* s, const int32_t* sUp, double* q, const double* qUp)
{
    s[0] = 0;
    q[0] = 0.0;
    uint32_t rowSum = 0;
    int64_t rowSquares = 0;
    for (int32_t x = 1; x <= width; ++x) {
        const int32_t g = grey[x - 1];
        rowSum += static_cast<uint32_t>(g);
        rowSquares += g * g;
        if (WithUp) {
            s[x] = wrapAdd(sUp[x], static_cast<int32_t>(rowSum));
            q[x] = qUp[x] + static_cast<double>(rowSquares);
        } else {
            s[x] = static_cast<int32_t>(rowSum);
            q[x] = static_cast<double>(rowSquares);
        }
    }
}

// The tables being filled: element (x, y) at y * stride + x.
struct Tables {
    int32_t* sums;
    double* squares;
    std::ptrdiff_t stride;
};

// Fills the tables of a width x height source row by row; greyRow(j, out)
// writes the grey values of source row j into out. Row 0 is zero already.
template <class GreyRow>
void fillRows(int32_t width, int32_t height, const Tables& t, GreyRow greyRow)
{
    std::vector<uint8_t> grey(static_cast<size_t>(width));
    for (int32_t j = 0; j < height; ++j) {
        greyRow(j, grey.data());
        int32_t* s = t.sums + (j + 1) * t.stride;
        double* q = t.squares + (j + 1) * t.stride;
        rowPass<true>(grey.data(), width, s, s - t.stride, q, q - t.stride);
    }
}

// A reduce body that only runs work(begin, end) on its pieces.
template <class Work>
class BandBody {
public:
    explicit BandBody(const Work& work) : mWork(&work) {}
    BandBody(BandBody& from, MORVThreading::Split) : mWork(from.mWork) {}
    void operator()(const MORVThreading::Range& range) { (*mWork)(range.begin, range.end); }
    void join(BandBody&) {}

private:
    const Work* mWork;
};

template <class Work>
void inBands(int32_t count, int32_t grain, const Work& work)
{
    BandBody<Work> body(work);
    MORVThreading::ParallelReduce(MORVThreading::Range{0, count, grain}, body, MORVThreading::SimpleSegmenter());
}

// The same tables as fillRows in two passes spread over the pool: first
// every row's running sums (bands of rows), then the sums down the columns
// (bands of columns). Every element ends as the same sum of the same values:
// 32-bit wrap-around addition and the exact double sums do not depend on
// the order. Row 0 is written here (the tables may be reused).
template <class GreyRow>
void fillInBands(int32_t width, int32_t height, const Tables& t, GreyRow greyRow)
{
    std::fill(t.sums, t.sums + t.stride, 0);
    std::fill(t.squares, t.squares + t.stride, 0.0);
    inBands(height, 16, [&](int32_t begin, int32_t end) {
        std::vector<uint8_t> grey(static_cast<size_t>(width));
        for (int32_t j = begin; j < end; ++j) {
            greyRow(j, grey.data());
            rowPass<false>(grey.data(), width, t.sums + (j + 1) * t.stride, nullptr, t.squares + (j + 1) * t.stride,
                           nullptr);
        }
    });
    constexpr int32_t kColumns = 256;
    inBands((width + kColumns) / kColumns, 1, [&](int32_t begin, int32_t end) {
        const std::ptrdiff_t x0 = std::ptrdiff_t(begin) * kColumns + 1;
        const std::ptrdiff_t x1 = std::min<std::ptrdiff_t>(std::ptrdiff_t(end) * kColumns + 1, t.stride);
        for (int32_t y = 2; y <= height; ++y) {
            int32_t* s = t.sums + y * t.stride;
            double* q = t.squares + y * t.stride;
            for (std::ptrdiff_t x = x0; x < x1; ++x) {
                s[x] = wrapAdd(s[x - t.stride], s[x]);
                q[x] = q[x - t.stride] + q[x];
            }
        }
    });
}

// The plain form, or with inBands the banded one (into reused tables) for
// sources of at least this many pixels.
constexpr int64_t kBandedPixels = 256 * 256;

template <class GreyRow>
void fill(const IntegralImageBuilder& builder, int32_t width, int32_t height, GreyRow greyRow)
{
    const bool banded = builder.inBands && int64_t(width) * height >= kBandedPixels;
    VqIntegralImage& target = builder.target;
    if (banded)
        target.reshape(width, height);
    else
        target.resize(width, height);
    if (width <= 0 || height <= 0)
        return;
    const Tables tables{target.sums.data(), target.squares.data(), target.stride()};
    if (banded)
        fillInBands(width, height, tables, greyRow);
    else
        fillRows(width, height, tables, greyRow);
}

template <class View, class Grey>
void fillFromView(const View& v, const IntegralImageBuilder& builder, Grey grey)
{
    fill(builder, static_cast<int32_t>(v.width()), static_cast<int32_t>(v.height()), [&](int32_t j, uint8_t* out) {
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
    fillFromView(v, *this, [](const auto& p) { return static_cast<uint8_t>(gil::at_c<0>(p)); });
}

void IntegralImageBuilder::operator()(const gil::rgb8c_view_t& v) const
{
    fillFromView(v, *this, [](const auto& p) { return rgbGrey(p); });
}

void IntegralImageBuilder::operator()(const gil::bgr8c_view_t& v) const
{
    fillFromView(v, *this, [](const auto& p) { return rgbGrey(p); });
}

void IntegralImageBuilder::operator()(const gil::rgba8c_view_t& v) const
{
    fillFromView(v, *this, [](const auto& p) { return rgbaGrey(p); });
}

void IntegralImageBuilder::operator()(const gil::cmyk8c_view_t& v) const
{
    fillFromView(v, *this, [](const auto& p) { return cmykGrey(p); });
}

void IntegralImageBuilder::operator()(const gil::rgb8c_planar_view_t& v) const
{
    fillFromView(v, *this, [](const auto& p) { return rgbGrey(p); });
}

void IntegralImageBuilder::operator()(const gil::rgba8c_planar_view_t& v) const
{
    fillFromView(v, *this, [](const auto& p) { return rgbaGrey(p); });
}

void IntegralImageBuilder::operator()(const gil::cmyk8c_planar_view_t& v) const
{
    fillFromView(v, *this, [](const auto& p) { return cmykGrey(p); });
}

void buildFirstChannelIntegral(const uint8_t* firstRow, std::ptrdiff_t rowBytes, int32_t width,
                               int32_t height, int32_t channels, VqIntegralImage& target)
{
    fill(IntegralImageBuilder{target}, width, height, [&](int32_t j, uint8_t* out) {
        const uint8_t* row = firstRow + j * rowBytes;
        for (int32_t i = 0; i < width; ++i)
            out[i] = row[static_cast<std::ptrdiff_t>(i) * channels];
    });
}

} // namespace DetectionUtils
