#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include <boost/gil.hpp>

#include "detection/base/Hit.h"
#include "detection/skintone/CSkinToneAnalyzer.h"
#include "tests/support/HitBuilders.h"

namespace gil = boost::gil;
using namespace DetectionUtils;
using TestSupport::hitBox;

namespace {

CSkinToneSample sample(int x, int y, std::vector<float> table, double meanR = 1.0 / 3, double meanG = 1.0 / 3,
                       double sd = 0.1, float step = 0.5f)
{
    CSkinToneSample s;
    s.p = IntPoint(x, y);
    s.mean = DoublePoint(meanR, meanG);
    s.std = DoublePoint(sd, sd);
    s.step = step;
    s.logLikelihood = std::move(table);
    return s;
}

gil::rgb8_pixel_t grey127(127, 127, 127);

} // namespace

TEST(CSkinToneSample, ValueOfAColour)
{
    // Grey is (1/3, 1/3): distance 0, bin 0.
    const CSkinToneSample s = sample(0, 0, {5.0f, 6.0f, 7.0f});
    EXPECT_EQ(s.evaluateRgb(127, 127, 127), 5.0f);
    EXPECT_EQ(s.evaluateRgb(0, 0, 0), -1000.0f);
    // Pure red: r = 1, g = 0; q = ((2/3)^2 + (1/3)^2) / 0.01 / 0.5 = 111.1: the last bin.
    EXPECT_EQ(s.evaluateRgb(255, 0, 0), 7.0f);
    // A distance just within bin 1: q in [1, 2).
    // r = 0.4, g = 1/3 with sd 0.1 and step 0.3: q = (0.0667/0.1)^2 / 0.3 = 1.48.
    const CSkinToneSample t = sample(0, 0, {5.0f, 6.0f, 7.0f}, 1.0 / 3, 1.0 / 3, 0.1, 0.3f);
    EXPECT_EQ(t.evaluateRgb(120, 100, 80), 6.0f);
    // A zero spread gives a NaN or infinite distance: the last bin, no fault.
    const CSkinToneSample z = sample(0, 0, {5.0f, 6.0f}, 1.0 / 3, 1.0 / 3, 0.0, 0.5f);
    EXPECT_EQ(z.evaluateRgb(127, 127, 127), 6.0f);
    EXPECT_EQ(z.evaluateRgb(120, 100, 80), 6.0f);
}

TEST(CSkinToneSample, ColourSpacesOfThePatch)
{
    // Red only where the channel order is rgb: bin 0 for grey, last bin otherwise.
    const CSkinToneSample s = sample(1, 0, {1.0f, 2.0f});
    gil::rgb8_image_t rgb(2, 1);
    gil::view(rgb)(1, 0) = gil::rgb8_pixel_t(90, 90, 90);
    EXPECT_EQ(s.evaluate(gil::const_view(rgb)), 1.0f);

    // bgr: bytes 2, 1, 0 are R, G, B. A pixel of bytes (0, 0, 200) is red.
    const CSkinToneSample red = sample(0, 0, {1.0f, 2.0f}, 1.0, 0.0, 0.1, 0.5f);
    gil::bgr8_image_t bgr(1, 1);
    gil::view(bgr)(0, 0) = gil::bgr8_pixel_t(0, 0, 200);
    EXPECT_EQ(gil::at_c<2>(gil::const_view(bgr)(0, 0)), 200);
    EXPECT_EQ(red.evaluate(gil::const_view(bgr)), 1.0f);
    gil::rgb8_image_t rgbRed(1, 1);
    gil::view(rgbRed)(0, 0) = gil::rgb8_pixel_t(0, 0, 200);
    EXPECT_EQ(red.evaluate(gil::const_view(rgbRed)), 2.0f);

    // rgba: colours times alpha; alpha 0 makes every pixel black.
    gil::rgba8_image_t rgba(1, 1);
    gil::view(rgba)(0, 0) = gil::rgba8_pixel_t(200, 0, 0, 0);
    EXPECT_EQ(red.evaluate(gil::const_view(rgba)), -1000.0f);
    gil::view(rgba)(0, 0) = gil::rgba8_pixel_t(200, 0, 0, 128);
    EXPECT_EQ(red.evaluate(gil::const_view(rgba)), 1.0f);

    // cmyk: ink (255, 0, 0) without black is cyan: R 0, G 255, B 255.
    const CSkinToneSample cyan = sample(0, 0, {1.0f, 2.0f}, 0.0, 0.5, 0.1, 0.5f);
    gil::cmyk8_image_t cmyk(1, 1);
    gil::view(cmyk)(0, 0) = gil::cmyk8_pixel_t(255, 0, 0, 0);
    EXPECT_EQ(cyan.evaluate(gil::const_view(cmyk)), 1.0f);
    // Full black is black.
    gil::view(cmyk)(0, 0) = gil::cmyk8_pixel_t(0, 0, 0, 255);
    EXPECT_EQ(cyan.evaluate(gil::const_view(cmyk)), -1000.0f);
}

TEST(CSkinToneAnalyzer, ScoreSumsTheKeptValues)
{
    gil::rgb8_image_t img(8, 8);
    gil::fill_pixels(gil::view(img), gil::rgb8_pixel_t(200, 120, 90));
    CSkinToneAnalyzer a;
    a.window = IntPoint(8, 8);
    a.offset = 0.5;
    a.weight = 2.0;
    // Single-bin tables: every non-black sample gives its bin's value.
    a.samples = {sample(1, 1, {3.0f}), sample(2, 2, {-4.0f}), sample(3, 3, {10.0f})};
    struct Case {
        int discard;
        float expected;
    };
    const Case cases[] = {
        {0, static_cast<float>((9.0 + 0.5) * 2.0)},
        {1, static_cast<float>((13.0 + 0.5) * 2.0)},   // -4 dropped
        {2, static_cast<float>((10.0 + 0.5) * 2.0)},
        {3, static_cast<float>(0.5 * 2.0)},           // all dropped: offset * weight
    };
    for (const Case& c : cases) {
        a.numToDiscard = c.discard;
        EXPECT_EQ(a.score(gil::const_view(img), hitBox(0, 0, 8, 8)), c.expected) << c.discard;
    }
}

TEST(CSkinToneAnalyzer, SwitchedOffOrUnusableAnswersZero)
{
    gil::rgb8_image_t img(8, 8);
    CSkinToneAnalyzer a;
    a.window = IntPoint(8, 8);
    a.weight = 1.0;
    a.offset = 3.0;
    // No samples.
    EXPECT_EQ(a.score(gil::const_view(img), hitBox(0, 0, 8, 8)), 0.0f);
    a.samples = {sample(1, 1, {3.0f})};
    // A degenerate box cannot be cut; with weight 0 nothing is cut.
    EXPECT_THROW(a.score(gil::const_view(img), hitBox(4, 4, 4, 4)), const char*);
    a.weight = 0.0;
    EXPECT_EQ(a.score(gil::const_view(img), hitBox(4, 4, 4, 4)), 0.0f);
    a.weight = 1.0;
    // Outside the model's limits.
    const auto base = a;
    a.numToDiscard = 2;
    EXPECT_FALSE(a.usable());
    EXPECT_EQ(a.score(gil::const_view(img), hitBox(0, 0, 8, 8)), 0.0f);
    a = base;
    a.numToDiscard = -1;
    EXPECT_EQ(a.score(gil::const_view(img), hitBox(0, 0, 8, 8)), 0.0f);
    a = base;
    a.samples[0].p = IntPoint(8, 0);
    EXPECT_EQ(a.score(gil::const_view(img), hitBox(0, 0, 8, 8)), 0.0f);
    a = base;
    a.samples[0].logLikelihood.clear();
    EXPECT_EQ(a.score(gil::const_view(img), hitBox(0, 0, 8, 8)), 0.0f);
    a = base;
    EXPECT_TRUE(a.usable());
}

TEST(CSkinToneAnalyzer, BlackSamplesSortFirstAndNaNIsSafe)
{
    gil::rgba8_image_t img(6, 6);
    gil::fill_pixels(gil::view(img), gil::rgba8_pixel_t(200, 120, 90, 255));
    // Left half transparent: black.
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 2; ++x)
            gil::view(img)(x, y) = gil::rgba8_pixel_t(200, 120, 90, 0);
    CSkinToneAnalyzer a;
    a.window = IntPoint(6, 6);
    a.weight = 1.0;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    a.samples = {sample(4, 2, {1.0f}), sample(0, 1, {1.0f}), sample(5, 5, {nan}), sample(0, 4, {1.0f}),
                 sample(4, 4, {2.0f})};
    // Two black samples (-1000) and one NaN are the three lowest.
    a.numToDiscard = 3;
    EXPECT_EQ(a.score(gil::const_view(img), hitBox(0, 0, 6, 6)), 3.0f);
    a.numToDiscard = 0;
    EXPECT_TRUE(std::isnan(a.score(gil::const_view(img), hitBox(0, 0, 6, 6))));
}

TEST(CSkinToneAnalyzer, BoxBeyondTheImageReadsGrey)
{
    gil::rgb8_image_t img(10, 10);
    gil::fill_pixels(gil::view(img), gil::rgb8_pixel_t(250, 0, 0));
    CSkinToneAnalyzer a;
    a.window = IntPoint(4, 4);
    a.weight = 1.0;
    a.samples = {sample(1, 1, {5.0f, 7.0f})};
    // 127 everywhere: chromaticity (1/3, 1/3), bin 0.
    EXPECT_EQ(a.score(gil::const_view(img), hitBox(200, 200, 240, 240)), 5.0f);
    // Red: the last bin.
    EXPECT_EQ(a.score(gil::const_view(img), hitBox(0, 0, 10, 10)), 7.0f);

    // Planar and the other layouts score alike.
    gil::rgb8_planar_image_t planar(10, 10);
    gil::copy_pixels(gil::const_view(img), gil::view(planar));
    EXPECT_EQ(a.score(gil::const_view(planar), hitBox(200, 200, 240, 240)), 5.0f);
    EXPECT_EQ(a.score(gil::const_view(planar), hitBox(0, 0, 10, 10)), 7.0f);
    gil::cmyk8_planar_image_t cmyk(10, 10);
    EXPECT_EQ(a.score(gil::const_view(cmyk), hitBox(200, 200, 240, 240)), 5.0f);
}
