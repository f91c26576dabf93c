#include <gtest/gtest.h>

#include <cmath>
#include <sstream>

#include "RefineTestSupport.h"
#include "detection/cascade/WindowScratch.h"
#include "detection/refinement/CHitAnalyzer.h"

using namespace refine_test;

namespace {

} // namespace

TEST(EvaluateAt, WinningWindowMovesTheBoxByItsOffset)
{
    WindowScratch scratch;
    auto c = checkerClassifier(0.7f);
    // Box (20, 20)-(28, 28), the pattern 3 right and 1 up: the window at
    // q = (3, -1) covers it.
    auto img = checkerImage(60, 60, 23, 19);
    const CHitAnalyzer a = analyzerFor(*c);
    Hit h = squareHit(20, 20, 8, 0.5f);
    a.evaluateAt(gil::const_view(img), 0.0, 1.0, h, scratch);
    EXPECT_EQ(h.score, firedConfidence());
    EXPECT_EQ(h.angle, 0.0);
    EXPECT_EQ(h.x0, 23);
    EXPECT_EQ(h.y0, 19);
    EXPECT_EQ(h.x1 - h.x0, 8);
    EXPECT_EQ(h.y1 - h.y0, 8);

    // Equal scores change nothing.
    Hit same = squareHit(20, 20, 8, firedConfidence());
    a.evaluateAt(gil::const_view(img), 0.0, 1.0, same, scratch);
    EXPECT_EQ(same.x0, 20);
    EXPECT_EQ(same.angle, 0.0);
}

TEST(EvaluateAt, CentredWindowOnlyWithEvenMargins)
{
    WindowScratch scratch;
    auto c = checkerClassifier(0.7f);
    auto img = checkerImage(60, 60, 20, 20);
    // Margin (4, 4): the window at (4, 4) covers the box exactly.
    Hit even = squareHit(20, 20, 8, 0.5f);
    analyzerFor(*c, IntPoint(4, 4)).evaluateAt(gil::const_view(img), 0.0, 1.0, even, scratch);
    EXPECT_EQ(even.score, firedConfidence());
    EXPECT_EQ(even.x0, 20);
    EXPECT_EQ(even.y0, 20);
    // Margin (5, 5): offsets -5, -3, ..., 5; the centred window is not among them.
    Hit odd = squareHit(20, 20, 8, 0.5f);
    analyzerFor(*c, IntPoint(5, 5)).evaluateAt(gil::const_view(img), 0.0, 1.0, odd, scratch);
    EXPECT_EQ(odd.score, 0.5f);
    EXPECT_EQ(odd.x0, 20);
}

TEST(EvaluateAt, QuarterTurnDisplacement)
{
    WindowScratch scratch;
    auto c = checkerClassifier(0.7f);
    // At pi/2, D = (qy, -qx); the window at q = (3, 1) reads the view rows
    // y0 - qx + 1 .. y0 - qx + 8 (the turn reverses them) and the columns
    // x0 + qy .. x0 + qy + 7, where the turned (inverted) pattern lies.
    auto img = checkerImage(60, 60, 21, 18, 8, true);
    const CHitAnalyzer a = analyzerFor(*c);
    Hit h = squareHit(20, 20, 8, 0.5f);
    a.evaluateAt(gil::const_view(img), M_PI / 2, 1.0, h, scratch);
    EXPECT_EQ(h.score, firedConfidence());
    EXPECT_EQ(h.angle, M_PI / 2);
    EXPECT_EQ(h.x0, 21);
    EXPECT_EQ(h.y0, 17);
    EXPECT_EQ(h.x1 - h.x0, 8);
    EXPECT_EQ(h.y1 - h.y0, 8);
}

TEST(EvaluateAt, ScaledPatchRoundsTheDisplacementHalfAway)
{
    WindowScratch scratch;
    // A 4 x 4 box: s = 2, so a window offset q moves the box by q / 2. With
    // the margin (5, 4) x offsets are odd: the half pixels round away from 0.
    // The half-size pattern lies between two windows; the first in scan
    // order wins.
    auto c = checkerClassifier(0.7f);
    struct Case {
        int px;
        int expectedX0;
    };
    const Case cases[] = {
        {20, 19},   // first window q.x = -1: -0.5 -> -1
        {21, 21},   // first window q.x = 1: 0.5 -> 1
    };
    for (const Case& t : cases) {
        auto img = checkerImage(60, 60, t.px, 20, 4);
        const CHitAnalyzer a = analyzerFor(*c, IntPoint(5, 4));
        Hit h = squareHit(20, 20, 4, 0.2f);
        a.evaluateAt(gil::const_view(img), 0.0, 1.0, h, scratch);
        EXPECT_EQ(h.score, firedConfidence()) << t.px;
        EXPECT_EQ(h.x0, t.expectedX0) << t.px;
        EXPECT_EQ(h.y0, 20) << t.px;
        EXPECT_EQ(h.x1 - h.x0, 4);
        EXPECT_EQ(h.y1 - h.y0, 4);
    }
}

TEST(EvaluateAt, FailuresAndDegenerateInput)
{
    WindowScratch scratch;
    auto img = edgeImage(40, 40, 16, 16);
    // A zero scale factor: the map cannot be inverted and the warp refuses it.
    auto c = edgeClassifier(0.7f);
    Hit h = squareHit(16, 16, 8, 0.5f);
    EXPECT_THROW(analyzerFor(*c).evaluateAt(gil::const_view(img), 0.0, 0.0, h, scratch), const char*);
    // A classifier without a scale domain.
    auto bare = VqIntegralClassifier::create();
    bare->winSize = IntPoint(8, 8);
    EXPECT_THROW(analyzerFor(*bare).evaluateAt(gil::const_view(img), 0.0, 1.0, h, scratch), const char*);
    // A box without area is left alone.
    Hit flat = squareHit(16, 16, 0, 0.5f);
    analyzerFor(*c).evaluateAt(gil::const_view(img), 0.0, 1.0, flat, scratch);
    EXPECT_EQ(flat.score, 0.5f);
    // A window rejected by the cascade never replaces the hit, even a hit of
    // score 0.
    gil::gray8_image_t grey(40, 40);
    gil::fill_pixels(gil::view(grey), gil::gray8_pixel_t(90));
    Hit zero = squareHit(16, 16, 8, 0.0f);
    analyzerFor(*c).evaluateAt(gil::const_view(grey), 0.3, 1.1, zero, scratch);
    EXPECT_EQ(zero.x0, 16);
    EXPECT_EQ(zero.angle, 0.0);
}

TEST(EvaluateAt, EveryViewTypeUsesItsFirstChannel)
{
    WindowScratch scratch;
    auto c = checkerClassifier(0.7f);
    auto grey = checkerImage(60, 60, 23, 19);
    // The pattern in the first channel in memory order only.
    gil::rgb8_image_t rgb(60, 60);
    gil::bgr8_image_t bgr(60, 60);
    gil::rgba8_image_t rgba(60, 60);
    gil::cmyk8_image_t cmyk(60, 60);
    for (int y = 0; y < 60; ++y)
        for (int x = 0; x < 60; ++x) {
            const uint8_t g = gil::const_view(grey)(x, y)[0];
            gil::view(rgb)(x, y) = gil::rgb8_pixel_t(g, 100, 100);
            gil::view(bgr)(x, y) = gil::bgr8_pixel_t(g, 100, 100);
            gil::view(rgba)(x, y) = gil::rgba8_pixel_t(g, 100, 100, 100);
            gil::view(cmyk)(x, y) = gil::cmyk8_pixel_t(g, 100, 100, 100);
        }
    gil::rgb8_planar_image_t prgb(60, 60);
    gil::rgba8_planar_image_t prgba(60, 60);
    gil::cmyk8_planar_image_t pcmyk(60, 60);
    gil::copy_pixels(gil::const_view(rgb), gil::view(prgb));
    gil::copy_pixels(gil::const_view(rgba), gil::view(prgba));
    gil::copy_pixels(gil::const_view(cmyk), gil::view(pcmyk));
    const CHitAnalyzer a = analyzerFor(*c);
    auto check = [&](const auto& view, const char* name) {
        Hit h = squareHit(20, 20, 8, 0.5f);
        a.evaluateAt(view, 0.0, 1.0, h, scratch);
        EXPECT_EQ(h.x0, 23) << name;
        EXPECT_EQ(h.y0, 19) << name;
    };
    check(gil::const_view(grey), "gray8");
    check(gil::const_view(rgb), "rgb8");
    check(gil::const_view(bgr), "bgr8");
    check(gil::const_view(rgba), "rgba8");
    check(gil::const_view(cmyk), "cmyk8");
    check(gil::const_view(prgb), "planar rgb8");
    check(gil::const_view(prgba), "planar rgba8");
    check(gil::const_view(pcmyk), "planar cmyk8");
}
