/*
 * Checks the summed tables that VqIntegralImage makes from pixels; they have one row and one
 * column more than the source, so the entry at (x, y) covers the pixels left of x and above y. Two
 * ways in are exercised: build() with an AnyImageView turns pixels to grey, while the constructor
 * from a typed view takes the first channel in memory. Expected values are fixed numbers, a
 * brute-force count over a random image, or the tables of a plain build set against those of a
 * banded one. The random generators have fixed seeds, so a failure repeats.
 */
#include <gtest/gtest.h>

#include <random>
#include <stdexcept>

#include "detection/image/IntegralImageBuilder.h"
#include "detection/image/VqIntegralImage.h"

using namespace DetectionUtils;
namespace gil = boost::gil;

namespace {

// The grey value a one-pixel view gives, read from its tables.
int32_t greyOf(const AnyImageView& view)
{
    // A 1 by 1 source gives a 2 by 2 table whose first row and column are the zero border, so
    // index 3 holds the lone pixel's value.
    VqIntegralImage ii;
    ii.build(view);
    EXPECT_EQ(ii.stride(), 2);
    EXPECT_EQ(ii.sums.size(), 4u);
    EXPECT_EQ(ii.squares[3], double(ii.sums[3]) * ii.sums[3]);
    return ii.sums[3];
}

// The caller names Image and Pixel is deduced, so a planar image can be filled from an interleaved
// pixel. The view does not own its pixels: img must live until greyOf has read them.
template <class Image, class Pixel>
int32_t greyOfPixel(const Pixel& p)
{
    Image img(1, 1);
    gil::view(img)(0, 0) = p;
    return greyOf(AnyImageView(gil::const_view(img)));
}

} // namespace

TEST(IntegralImage, OnePixel)
{
    gil::gray8_image_t img(1, 1);
    gil::view(img)(0, 0) = gil::gray8_pixel_t(200);
    const VqIntegralImage ii(gil::const_view(img));
    EXPECT_EQ(ii.sums, (std::vector<int32_t>{0, 0, 0, 200}));
    EXPECT_EQ(ii.squares, (std::vector<double>{0, 0, 0, 40000}));
}

TEST(IntegralImage, GreyValuesByViewType)
{
    using gil::rgb8_pixel_t;
    // Pure blue pins the exact arithmetic: 0.114 * 255 is 29.07, yet 28 is expected, so simply
    // rounding with that weight would fail.
    const struct { uint8_t r, g, b; int32_t grey; } rgb[] = {
        {255, 0, 0, 76}, {0, 255, 0, 150}, {0, 0, 255, 28}, {255, 255, 255, 255}, {10, 20, 30, 18},
    };
    for (const auto& c : rgb) {
        EXPECT_EQ(greyOfPixel<gil::rgb8_image_t>(rgb8_pixel_t(c.r, c.g, c.b)), c.grey);
        // The BGR pixel takes its values in memory order, blue first, and must give the same grey
        // as the RGB layouts.
        EXPECT_EQ(greyOfPixel<gil::bgr8_image_t>(gil::bgr8_pixel_t(c.b, c.g, c.r)), c.grey);
        EXPECT_EQ(greyOfPixel<gil::rgb8_planar_image_t>(rgb8_pixel_t(c.r, c.g, c.b)), c.grey);
        EXPECT_EQ(greyLum(c.r, c.g, c.b), c.grey);
    }
    // Alpha scales the colour towards black: red at alpha 128 gives about 76 * 128 / 255, which is
    // 38.
    const struct { uint8_t r, g, b, a; int32_t grey; } rgba[] = {
        {255, 255, 255, 0, 0}, {255, 255, 255, 255, 255}, {255, 0, 0, 128, 38},
    };
    for (const auto& c : rgba) {
        EXPECT_EQ(greyOfPixel<gil::rgba8_image_t>(gil::rgba8_pixel_t(c.r, c.g, c.b, c.a)), c.grey);
        EXPECT_EQ(greyOfPixel<gil::rgba8_planar_image_t>(gil::rgba8_pixel_t(c.r, c.g, c.b, c.a)), c.grey);
    }
    // Ink takes light away: full cyan leaves 255 - 76 = 179, and k at 128 alone leaves 255 - 128 =
    // 127.
    const struct { uint8_t c, m, y, k; int32_t grey; } cmyk[] = {
        {0, 0, 0, 0, 255}, {0, 0, 0, 255, 0}, {255, 255, 255, 0, 0}, {255, 0, 0, 0, 179}, {0, 0, 0, 128, 127},
    };
    for (const auto& c : cmyk) {
        EXPECT_EQ(greyOfPixel<gil::cmyk8_image_t>(gil::cmyk8_pixel_t(c.c, c.m, c.y, c.k)), c.grey);
        EXPECT_EQ(greyOfPixel<gil::cmyk8_planar_image_t>(gil::cmyk8_pixel_t(c.c, c.m, c.y, c.k)), c.grey);
    }
    EXPECT_EQ(greyOfPixel<gil::gray8_image_t>(gil::gray8_pixel_t(77)), 77);
    EXPECT_EQ(channelMul(255, 128), 128);
    EXPECT_EQ(channelMul(200, 100), 78);
}

TEST(IntegralImage, FirstChannelOfPatches)
{
    gil::rgb8_image_t rgb(2, 1);
    gil::view(rgb)(0, 0) = gil::rgb8_pixel_t(10, 20, 30);
    gil::view(rgb)(1, 0) = gil::rgb8_pixel_t(1, 2, 3);
    // No grey conversion happens here: with stride 3 the second row runs 0, 10, 10 + 1 = 11, and
    // green and blue leave no trace.
    EXPECT_EQ(VqIntegralImage(gil::const_view(rgb)).sums, (std::vector<int32_t>{0, 0, 0, 0, 10, 11}));

    gil::bgr8_image_t bgr(1, 1);
    gil::view(bgr)(0, 0) = gil::bgr8_pixel_t(30, 20, 10);   // memory order 30, 20, 10
    EXPECT_EQ(VqIntegralImage(gil::const_view(bgr)).sums[3], 30);

    gil::rgba8_image_t rgba(1, 1);
    gil::view(rgba)(0, 0) = gil::rgba8_pixel_t(10, 20, 30, 0);
    // Alpha 0 leaves the 10 as it is, where the grey path would give 0.
    EXPECT_EQ(VqIntegralImage(gil::const_view(rgba)).sums[3], 10);

    gil::cmyk8_image_t cmyk(1, 1);
    gil::view(cmyk)(0, 0) = gil::cmyk8_pixel_t(40, 20, 30, 9);
    EXPECT_EQ(VqIntegralImage(gil::const_view(cmyk)).sums[3], 40);
}

TEST(IntegralImage, SumsOfRandomImage)
{
    std::mt19937 rng(5);
    gil::gray8_image_t img(37, 23);
    for (auto& px : gil::view(img))
        px = static_cast<uint8_t>(rng());
    const auto v = gil::const_view(img);
    VqIntegralImage ii;
    ii.build(AnyImageView(v));
    ASSERT_EQ(ii.stride(), 38);
    ASSERT_EQ(ii.tableHeight(), 24);
    // The bounds x and y are exclusive, so row 0 and column 0 expect 0. Even 851 pixels of 255
    // squared come to about 55 million, which a double holds exactly, so the squares can be
    // compared for equality.
    for (int y = 0; y <= 23; y += 5)
        for (int x = 0; x <= 37; x += 4) {
            int64_t s = 0;
            double q = 0;
            for (int j = 0; j < y; ++j)
                for (int i = 0; i < x; ++i) {
                    const int g = v(i, j)[0];
                    s += g;
                    q += double(g) * g;
                }
            EXPECT_EQ(ii.sums[y * 38 + x], s);
            EXPECT_EQ(ii.squares[y * 38 + x], q);
        }
}

TEST(IntegralImage, BandsGiveThePlainTables)
{
    // Large sources of several view types, widths across the column bands
    // (and one wrapping the 32-bit sums), built in bands into fresh tables
    // and into reused tables of another image: the plain tables, bit for bit.
    std::mt19937 rng(8);
    for (const auto& size : {std::make_pair(300, 260), std::make_pair(513, 131), std::make_pair(9000, 1000)}) {
        gil::rgb8_image_t rgb(size.first, size.second), other(size.first, size.second);
        for (auto& px : gil::view(rgb))
            px = gil::rgb8_pixel_t(static_cast<uint8_t>(rng()), static_cast<uint8_t>(rng()), 255);
        gil::gray8_image_t grey(size.first, size.second);
        gil::copy_and_convert_pixels(gil::const_view(rgb), gil::view(grey));
        gil::rgb8_planar_image_t planar(size.first, size.second);
        gil::copy_pixels(gil::const_view(rgb), gil::view(planar));
        for (const AnyImageView& view : {AnyImageView(gil::const_view(rgb)), AnyImageView(gil::const_view(grey)),
                                         AnyImageView(gil::const_view(planar))}) {
            VqIntegralImage plain, banded, reused;
            plain.build(view);
            banded.build(view, true);
            // The other image has the same size, so stale entries fit the new tables; the second
            // build has to overwrite them, not add to them.
            reused.build(AnyImageView(gil::const_view(other)), true);
            reused.build(view, true);
            EXPECT_EQ(banded.stride(), plain.stride());
            EXPECT_EQ(banded.tableHeight(), plain.tableHeight());
            EXPECT_TRUE(banded.sums == plain.sums) << size.first;
            // Squares add up to at most 9,000,000 * 65,025, about 5.9e11 and far below 2^53, so
            // the doubles are exact in whatever order the bands add.
            EXPECT_TRUE(banded.squares == plain.squares) << size.first;
            EXPECT_TRUE(reused.sums == plain.sums) << size.first;
            EXPECT_TRUE(reused.squares == plain.squares) << size.first;
        }
    }
}

TEST(IntegralImage, EmptyAndOversizedSources)
{
    VqIntegralImage ii;
    // A default view has no pixels, which leaves just the border: a single 0 in either table.
    ii.build(AnyImageView(gil::gray8c_view_t()));
    EXPECT_EQ(ii.sums, std::vector<int32_t>{0});
    EXPECT_EQ(ii.squares, std::vector<double>{0.0});

    // Tables beyond 2^31 - 1 elements are refused before allocating.
    VqIntegralImage big;
    // 46340 * 46341 is 2,147,441,940 and still within the limit; the border makes it 46341 * 46342
    // = 2,147,534,622, which is beyond it.
    EXPECT_THROW(big.resize(46340, 46341), std::length_error);
    EXPECT_TRUE(big.empty());
}
