/*
 * Checks the pixel samplers and the affine warp built on them, from single kernel weights up to
 * the extraction of a turned patch. A sampler reads a view at a fractional position and writes
 * either the result or the caller's fallback pixel. The warp does this for a whole destination,
 * with its fill colour where the source does not reach, and patch extraction derives the warp's
 * map from a rectangle and an angle. The source images are uniform, hold a few marked pixels or
 * store their own coordinates, so expected values can be worked out by hand. The tests share no
 * state and can run in any order.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include <boost/gil.hpp>

#include "detection/image/AffineWarp.h"
#include "detection/image/PixelSamplers.h"

namespace gil = boost::gil;
using namespace DetectionUtils;

namespace {

gil::gray8_image_t uniformGray(int w, int h, uint8_t v)
{
    gil::gray8_image_t img(w, h);
    gil::fill_pixels(gil::view(img), gil::gray8_pixel_t(v));
    return img;
}

// r = x, g = y, b = 50: a pixel tells where it came from.
gil::rgb8_image_t coordinateImage(int w, int h)
{
    // Coordinates are stored in 8 bits, so a side above 256 would wrap and make positions
    // ambiguous.
    gil::rgb8_image_t img(w, h);
    auto v = gil::view(img);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            v(x, y) = gil::rgb8_pixel_t(static_cast<uint8_t>(x), static_cast<uint8_t>(y), 50);
    return img;
}

// Returns the text of a thrown C string, or an empty string when fn returns normally. An exception
// of another type passes through and fails the calling test.
std::string thrownText(const std::function<void()>& fn)
{
    try {
        fn();
    } catch (const char* s) {
        return s;
    }
    return "";
}

} // namespace

TEST(BicubicWeight, TableEntries)
{
    // The comparisons are exact because the table differs slightly from the ideal kernel and is
    // not symmetric: -1 gives 0.1647 and 1 gives 0.1687, while the formula gives 1/6 for both. The
    // expected pixels of the bicubic tests below depend on these differences.
    EXPECT_EQ(bicubicWeight(-2.0), 0.0);
    EXPECT_EQ(bicubicWeight(-1.0), 0.16467477950602294);
    EXPECT_EQ(bicubicWeight(0.0), 0.6666507026464432);
    EXPECT_EQ(bicubicWeight(1.0), 0.16867425718891896);
    EXPECT_EQ(bicubicWeight(2.0), 1.0658678458360289e-08);
    // Outside the table the kernel is 0.
    EXPECT_EQ(bicubicWeight(2.5), 0.0);
    EXPECT_EQ(bicubicWeight(-2.5), 0.0);
    // NaN fails every ordered comparison, so a range check that only looks for values beyond the
    // ends would let it through to the table lookup.
    EXPECT_EQ(bicubicWeight(std::nan("")), 0.0);
}

TEST(BicubicKernel, PiecewiseForm)
{
    // This is the exact cubic B-spline. Between 1 and 2 it is (2 - |x|)^3 / 6, so -1.5 gives 0.125
    // / 6; at whole offsets the weights 1/6, 4/6 and 1/6 add up to one.
    EXPECT_DOUBLE_EQ(bicubicKernel(0.0), 4.0 / 6.0);
    EXPECT_DOUBLE_EQ(bicubicKernel(1.0), 1.0 / 6.0);
    EXPECT_DOUBLE_EQ(bicubicKernel(-1.5), 0.125 / 6.0);
    EXPECT_DOUBLE_EQ(bicubicKernel(0.5), (4 - 6 * 0.25 + 3 * 0.125) / 6.0);
}

TEST(BicubicSample, UniformInsideWindow)
{
    struct Case {
        uint8_t value;
        double fx, fy;
        uint8_t expected;
    };
    // The weights of an axis sum to just under one at 0.25; to about 1.003 at
    // (0.4999995, 0.5000005), where 255 would overflow and is kept at 255.
    const Case cases[] = {
        {127, 0.25, 0.25, 126},
        {255, 0.25, 0.25, 254},
        {255, 0.4999995, 0.5000005, 255},
        {0, 0.4999995, 0.5000005, 0},
    };
    for (const Case& c : cases) {
        auto img = uniformGray(10, 10, c.value);
        gil::gray8_pixel_t out(1);
        // Around (4, 4) the 4 x 4 window lies wholly inside the image, so the weight sum is not
        // normalised away. The result is truncated: 127 times slightly less than one gives 126,
        // where rounding would give 127.
        bicubicSample(gil::const_view(img), DoublePoint(4 + c.fx, 4 + c.fy), gil::gray8_pixel_t(9), out);
        EXPECT_EQ(int(out[0]), int(c.expected)) << int(c.value) << " " << c.fx;
    }
}

TEST(BicubicSample, ClippedWindows)
{
    // Column 0 holds 200, everything else 10.
    gil::rgb8_image_t img(10, 10);
    auto v = gil::view(img);
    gil::fill_pixels(v, gil::rgb8_pixel_t(10, 10, 10));
    for (int y = 0; y < 10; ++y)
        v(0, y) = gil::rgb8_pixel_t(200, 100, 50);
    const gil::rgb8_pixel_t fallback(1, 2, 3);
    gil::rgb8_pixel_t out;

    // Only column 0 is reached, with the weight of 2.0 > 0: renormalised.
    bicubicSample(gil::const_view(img), DoublePoint(-2.0, 5.5), fallback, out);
    // The only weight reached is about 1e-8. Dividing by the weight sum restores the full colour;
    // without it the result would be black.
    EXPECT_EQ(out, gil::rgb8_pixel_t(200, 100, 50));
    // Only row 0 is reached, with the weight of -2.0 = 0: the fallback.
    bicubicSample(gil::const_view(img), DoublePoint(5.5, -2.0), fallback, out);
    // A weight sum of 0 cannot be divided by, hence the fallback. The axes take their offsets with
    // opposite signs: column minus position in x (0 - -2 = 2), position minus row in y (-2 - 0 =
    // -2).
    EXPECT_EQ(out, fallback);
    // The window misses the image.
    bicubicSample(gil::const_view(img), DoublePoint(-2.001, 5.5), fallback, out);
    EXPECT_EQ(out, fallback);
    bicubicSample(gil::const_view(img), DoublePoint(12.0, 5.5), fallback, out);
    EXPECT_EQ(out, fallback);
}

TEST(Samplers, PositionsThatAreNotFiniteOrHugeFallBack)
{
    auto img = uniformGray(8, 8, 77);
    // 3e9 is finite but exceeds a 32-bit int, and converting such a value is undefined, so the
    // range must be checked before the conversion.
    const double bad[] = {std::nan(""), std::numeric_limits<double>::infinity(), -1e300, 3e9};
    for (double b : bad) {
        for (int axis = 0; axis < 2; ++axis) {
            const DoublePoint p = axis == 0 ? DoublePoint(b, 3.0) : DoublePoint(3.0, b);
            // The three samplers share this pixel but have different fallbacks, so one that wrote
            // nothing would leave the previous value and be noticed.
            gil::gray8_pixel_t out(0);
            bicubicSample(gil::const_view(img), p, gil::gray8_pixel_t(5), out);
            EXPECT_EQ(int(out[0]), 5);
            bilinearSample(gil::const_view(img), p, gil::gray8_pixel_t(6), out);
            EXPECT_EQ(int(out[0]), 6);
            nearestSample(gil::const_view(img), p, gil::gray8_pixel_t(7), out);
            EXPECT_EQ(int(out[0]), 7);
        }
    }
}

TEST(BilinearSample, EdgesAndMean)
{
    gil::gray8_image_t img(6, 3);
    auto v = gil::view(img);
    gil::fill_pixels(v, gil::gray8_pixel_t(0));
    v(4, 0) = gil::gray8_pixel_t(10);
    v(5, 0) = gil::gray8_pixel_t(21);
    gil::gray8_pixel_t out(0);
    bilinearSample(gil::const_view(img), DoublePoint(5.0, 0.0), gil::gray8_pixel_t(99), out);
    // Column 5 exists, but its right neighbour does not. Both neighbours are required even when
    // their weight is 0, and the same holds for the last row below.
    EXPECT_EQ(int(out[0]), 99);
    bilinearSample(gil::const_view(img), DoublePoint(4.5, 0.0), gil::gray8_pixel_t(99), out);
    // The mean of 10 and 21 is 15.5, truncated to 15.
    EXPECT_EQ(int(out[0]), 15);
    bilinearSample(gil::const_view(img), DoublePoint(1.0, 2.0), gil::gray8_pixel_t(99), out);
    EXPECT_EQ(int(out[0]), 99);
}

TEST(NearestSample, RoundsHalfAwayFromZero)
{
    auto img = coordinateImage(6, 4);
    const gil::rgb8_pixel_t fallback(9, 9, 9);
    struct Case {
        double x, y;
        bool inside;
        int ex, ey;
    };
    // The last column is 5 and the last row is 3. So -0.5 becomes -1 and 5.5 becomes 6, both
    // outside, while (2.5, 1.5) reads pixel (3, 2).
    const Case cases[] = {
        {-0.5, 1.0, false, 0, 0}, {-0.49, 1.0, true, 0, 1}, {5.5, 1.0, false, 0, 0},
        {5.49, 1.0, true, 5, 1},  {2.5, 1.5, true, 3, 2},   {1.0, 3.6, false, 0, 0},
    };
    for (const Case& c : cases) {
        gil::rgb8_pixel_t out;
        nearestSample(gil::const_view(img), DoublePoint(c.x, c.y), fallback, out);
        if (c.inside)
            EXPECT_EQ(out, gil::rgb8_pixel_t(c.ex, c.ey, 50)) << c.x << " " << c.y;
        else
            EXPECT_EQ(out, fallback) << c.x << " " << c.y;
    }
}

TEST(RectOps, IntersectionAndCentre)
{
    const IntRect r = intersectRect(IntRect{0, 0, 5, 5}, IntRect{10, 2, 20, 4});
    // Disjoint rectangles give an inverted result, here x from 10 to 5, so callers must test for
    // emptiness before using the size.
    EXPECT_TRUE(r.x1 <= r.x0 || r.y1 <= r.y0);
    EXPECT_EQ(intersectRect(IntRect{0, 0, 5, 5}, IntRect{2, -1, 9, 3}), (IntRect{2, 0, 5, 3}));
    const DoublePoint c = rectCentre(IntRect{1, 2, 4, 7});
    EXPECT_EQ(c.x, 2.5);
    EXPECT_EQ(c.y, 4.5);
    // Single precision: 2^24 + 1 is not representable.
    EXPECT_EQ(rectCentre(IntRect{0, 0, 16777217, 0}).x, 8388608.0);
    const DoublePoint d = rectCentre(DoubleRect{0.5, 1.0, 2.0, 4.0});
    EXPECT_EQ(d.x, 1.25);
    EXPECT_EQ(d.y, 2.5);
}

TEST(WarpAffine, IdentityNearestCopiesAndFillsBeyond)
{
    auto src = coordinateImage(5, 4);
    gil::rgb8_image_t dst(7, 6);
    const gil::rgb8_pixel_t fill(127, 127, 127);
    warpAffine(gil::const_view(src), gil::view(dst), AffineMatrix(), fill, kSampleNearest);
    auto d = gil::view(dst);
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 7; ++x) {
            if (x < 5 && y < 4)
                EXPECT_EQ(d(x, y), gil::rgb8_pixel_t(x, y, 50));
            else
                EXPECT_EQ(d(x, y), fill);
        }
}

TEST(WarpAffine, SinglePixelBicubicSmooths)
{
    auto src = uniformGray(11, 11, 0);
    gil::view(src)(5, 5) = gil::gray8_pixel_t(255);
    gil::gray8_image_t dst(11, 11);
    warpAffine(gil::const_view(src), gil::view(dst), AffineMatrix(), gil::gray8_pixel_t(127), kSampleBicubic);
    auto d = gil::const_view(dst);
    // The centre is 255 * 0.66665^2 = 113.3. Its neighbours differ through the uneven table: 255 *
    // 0.66665 * 0.16867 = 28.7 and 255 * 0.66665 * 0.16467 = 27.99, both truncated. The opposite
    // offset signs of the axes put the 28 on the left but below.
    EXPECT_EQ(int(d(5, 5)[0]), 113);
    EXPECT_EQ(int(d(4, 5)[0]), 28);
    EXPECT_EQ(int(d(6, 5)[0]), 27);
    EXPECT_EQ(int(d(5, 4)[0]), 27);
    EXPECT_EQ(int(d(5, 6)[0]), 28);
    EXPECT_EQ(int(d(2, 2)[0]), 0);
}

TEST(WarpAffine, RefusedMatricesAndMethods)
{
    auto src = uniformGray(4, 4, 1);
    gil::gray8_image_t dst(4, 4);
    // Empty views over no pixels (the image library's own images of size 0
    // leak their one-byte block).
    uint8_t none[4] = {};
    const gil::gray8_view_t empty = gil::interleaved_view(0, 0, reinterpret_cast<gil::gray8_pixel_t*>(none), 0);
    const gil::gray8_pixel_t fill(127);
    const double nan = std::nan("");
    auto warp = [&](const AffineMatrix& m, int method, bool toEmpty = false) {
        return thrownText([&]() {
            if (toEmpty)
                warpAffine(gil::const_view(src), empty, m, fill, method);
            else
                warpAffine(gil::const_view(src), gil::view(dst), m, fill, method);
        });
    };
    EXPECT_EQ(warp(AffineMatrix(1, 2, 2, 4, 0, 0), 2), "not invertible");
    // A NaN determinant does not compare equal to 0, so a plain zero test would accept it.
    EXPECT_EQ(warp(AffineMatrix(nan, 0, 0, 1, 0, 0), 2), "not invertible");
    EXPECT_EQ(warp(AffineMatrix(1, 0, 0, nan, 0, 0), 0), "not invertible");
    // Both arguments are bad here; the message shows that the matrix is checked before the method.
    EXPECT_EQ(warp(AffineMatrix(0, 0, 0, 0, 0, 0), 3), "not invertible");
    // The determinant is 1e-300, tiny but not zero, and is accepted: there is no tolerance that
    // would reject strong scaling.
    EXPECT_EQ(warp(AffineMatrix(1e-150, 0, 0, 1e-150, 0, 0), 0), "");
    EXPECT_EQ(warp(AffineMatrix(), 3), "unsupported sampling method");
    // The method is checked even when there is no pixel to write.
    EXPECT_EQ(warp(AffineMatrix(), -1, true), "unsupported sampling method");
    EXPECT_EQ(warp(AffineMatrix(), 1), "");

    // A refused warp writes nothing.
    gil::fill_pixels(gil::view(dst), gil::gray8_pixel_t(3));
    warp(AffineMatrix(), 7);
    EXPECT_EQ(int(gil::const_view(dst)(0, 0)[0]), 3);

    auto colour = coordinateImage(8, 8);
    const gil::rgb8_view_t zeroWide = gil::interleaved_view(0, 20, reinterpret_cast<gil::rgb8_pixel_t*>(none), 0);
    // With a destination width of 0 the map between rectangle and patch is singular. The method is
    // a valid one, so only the map can cause the refusal.
    EXPECT_EQ(thrownText([&]() {
                  extractPatch(gil::const_view(colour), zeroWide, IntRect{0, 0, 4, 4}, 0.0, 2);
              }),
              "not invertible");
}

TEST(ExtractPatch, MapsTheRectangleOntoTheDestination)
{
    auto src = coordinateImage(64, 64);
    gil::rgb8_image_t dst(20, 20);
    // This view refers to the pixels of dst, so it shows the result of each extraction that
    // follows.
    auto d = gil::const_view(dst);

    extractPatch(gil::const_view(src), gil::view(dst), IntRect{10, 20, 30, 40}, 0.0, kSampleNearest);
    for (int y = 0; y < 20; y += 3)
        for (int x = 0; x < 20; x += 3)
            EXPECT_EQ(d(x, y), gil::rgb8_pixel_t(x + 10, y + 20, 50));

    // Scale 2 maps patch pixel x to source 2 * x, with no half-pixel shift: (3, 6) reads (6, 12).
    extractPatch(gil::const_view(src), gil::view(dst), IntRect{0, 0, 40, 40}, 0.0, kSampleNearest);
    for (int y = 0; y < 20; y += 3)
        for (int x = 0; x < 20; x += 3)
            EXPECT_EQ(d(x, y), gil::rgb8_pixel_t(2 * x, 2 * y, 50));

    // The turn is about the rectangle's centre (20, 20), which lands on patch pixel (10, 10).
    // Patch (x, y) reads source (20 + (y - 10), 20 - (x - 10)), so a step right goes one row up
    // and a step down goes one column right.
    extractPatch(gil::const_view(src), gil::view(dst), IntRect{10, 10, 30, 30}, M_PI / 2, kSampleNearest);
    EXPECT_EQ(d(11, 10), gil::rgb8_pixel_t(20, 19, 50));
    EXPECT_EQ(d(10, 11), gil::rgb8_pixel_t(21, 20, 50));
    EXPECT_EQ(d(10, 10), gil::rgb8_pixel_t(20, 20, 50));
}

TEST(ExtractPatch, PlanarSourceGivesInterleavedPatchAndFill127)
{
    auto inter = coordinateImage(16, 16);
    gil::rgb8_planar_image_t planar(16, 16);
    gil::copy_pixels(gil::const_view(inter), gil::view(planar));
    gil::rgb8_image_t dst(8, 8);
    // The rectangle reaches far beyond the image on the left.
    extractPatch(gil::const_view(planar), gil::view(dst), IntRect{-100, 0, -92, 8}, 0.0, kSampleBicubic);
    EXPECT_EQ(gil::const_view(dst)(3, 3), gil::rgb8_pixel_t(127, 127, 127));
    extractPatch(gil::const_view(planar), gil::view(dst), IntRect{4, 4, 12, 12}, 0.0, kSampleNearest);
    EXPECT_EQ(gil::const_view(dst)(2, 5), gil::rgb8_pixel_t(6, 9, 50));

    gil::rgba8_image_t dst4(4, 4);
    gil::rgba8_planar_image_t planar4(4, 4);
    // The rectangle misses the source entirely, so its unset pixels do not matter. The fill covers
    // the fourth channel too.
    extractPatch(gil::const_view(planar4), gil::view(dst4), IntRect{100, 100, 104, 104}, 0.0, kSampleBicubic);
    EXPECT_EQ(gil::const_view(dst4)(0, 0), gil::rgba8_pixel_t(127, 127, 127, 127));
}
