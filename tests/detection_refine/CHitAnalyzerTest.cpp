#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include "RefineTestSupport.h"
#include "detection/cascade/CScale.h"
#include "detection/cascade/VqRestrictedBounds.h"
#include "detection/image/VqIntegralImage.h"
#include "detection/cascade/WindowScratch.h"
#include "detection/refinement/CHitAnalyzer.h"
#include "MORVThreading/ThreadPoolManagement.h"

#include <random>

using namespace refine_test;

namespace {

// An 8 x 8 classifier of six two-halves features over parts of the window
// with rising thresholds: its confidence takes seven values, so a grid point
// can improve a hit that an earlier one improved already.
QelPtr<VqIntegralClassifier> gradedClassifier()
{
    QelPtr<VqIntegralClassifier> c = edgeClassifier(0.1f);
    const IntRect parts[] = {{0, 0, 8, 8}, {0, 0, 8, 4}, {0, 4, 8, 8}, {2, 2, 6, 6}, {0, 0, 4, 8}, {4, 0, 8, 8}};
    c->resizeFeatures(6);
    for (int32_t k = 0; k < 6; ++k)
        c->compileFeature(k, 1.0f, 0.1f + 0.15f * static_cast<float>(k), parts[k], 0, 1, -100.0f);
    c->acceptT = -100.0f;
    return c;
}

// A grey image with blurred bright-left, dark-right squares of 8 to 11
// pixels, each turned a little, and noise.
gil::gray8_image_t turnedSquares(unsigned seed)
{
    std::mt19937 rng(seed);
    gil::gray8_image_t img(120, 60);
    auto v = gil::view(img);
    for (int y = 0; y < 60; ++y)
        for (int x = 0; x < 120; ++x) {
            const int cell = x / 30, cx = cell * 30 + 15, cy = 30;
            const double a = 0.12 * (cell - 1.5), size = 8.0 + cell;
            const double u = std::cos(a) * (x - cx) + std::sin(a) * (y - cy);
            const double w = -std::sin(a) * (x - cx) + std::cos(a) * (y - cy);
            double value = 100.0;
            if (std::abs(u) < size / 2 && std::abs(w) < size / 2)
                value = u < 0 ? 190.0 - 8.0 * std::abs(w) : 20.0 + 6.0 * std::abs(w);
            v(x, y) = gil::gray8_pixel_t(static_cast<uint8_t>(std::clamp(value + int(rng() % 21) - 10.0, 0.0, 255.0)));
        }
    return img;
}

} // namespace

TEST(RefineClassifier, FiresOnlyOnTheExactPattern)
{
    auto c = edgeClassifier(0.95f);
    auto img = edgeImage(40, 40, 16, 16);
    const VqIntegralImage ii(gil::const_view(img));
    for (int y = 12; y <= 20; ++y)
        for (int x = 12; x <= 20; ++x) {
            // A value evaluate should not leave behind: it has to write the confidence even when
            // the window is rejected, and then it writes 0.
            float conf = -1.0f;
            const bool pass = c->evaluate(ii, VqRestrictedBounds(c->winSize, CScale(*c->domain, 0), IntPoint(x, y)), conf);
            EXPECT_EQ(pass, x == 16 && y == 16) << x << "," << y;
            EXPECT_EQ(conf, pass ? firedConfidence() : 0.0f);
        }
}

TEST(CHitAnalyzer, GridOrder)
{
    CHitAnalyzer a;
    // A default analyzer has no variants to try.
    EXPECT_TRUE(a.gridPoints().empty());

    a.numScaleSteps = 2;
    a.scaleStep = 0.1;
    const std::vector<std::pair<double, double>> scales = a.gridPoints();
    // Five factors from 0.8 to 1.2, less the unchanged 1.0, which at angle 0 is the hit itself.
    ASSERT_EQ(scales.size(), 4u);
    const double factors[] = {0.8, 0.9, 1.1, 1.2};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(scales[i].first, 0.0);
        // The factors come from steps of 0.1, which is not exact in binary, hence the tolerance.
        EXPECT_NEAR(scales[i].second, factors[i], 1e-15);
    }

    a.numRotSteps = 2;
    a.rotAngle = 0.2;
    a.numScaleSteps = 1;
    a.scaleStep = 0.25;
    const auto grid = a.gridPoints();
    // Five angles times three scales make 15, less the unchanged variant.
    ASSERT_EQ(grid.size(), 14u);
    // rotAngle is the outermost angle, reached after both steps, whereas scaleStep is the size of
    // a single step.
    EXPECT_EQ(grid.front(), std::make_pair(-0.2, 0.75));
    EXPECT_EQ(grid[1], std::make_pair(-0.2, 1.0));
    // Scales vary fastest, so the third angle, 0, starts at index 2 * 3 = 6.
    EXPECT_EQ(grid[6], std::make_pair(0.0, 0.75));
    EXPECT_EQ(grid[7], std::make_pair(0.0, 1.25));   // (0, 1) is left out
    EXPECT_EQ(grid.back(), std::make_pair(0.2, 1.25));

    a.numRotSteps = -1;
    // A negative count empties the whole grid, even though a scale step is still set.
    EXPECT_TRUE(a.gridPoints().empty());
}

TEST(CHitAnalyzer, LocalSearchOffsets)
{
    WindowScratch scratch;
    auto c = edgeClassifier(0.95f);
    auto img = edgeImage(40, 40, 16, 16);
    const VqIntegralImage ii(gil::const_view(img));
    const CHitAnalyzer a = analyzerFor(*c);
    struct Case {
        int x0, y0, step;
        bool found;
    };
    // Offsets per level: step 1 none; 2: 1; 3, 4: 1, 1; 5: 1, 1, 1; 6..8: 2, 1, 1;
    // all around the entry position while nothing improves.
    const Case cases[] = {
        {15, 16, 1, false}, {15, 16, 2, true}, {15, 16, 4, true}, {14, 16, 4, false},
        {14, 16, 6, true},  {14, 16, 8, true}, {13, 16, 8, false}, {13, 16, 12, true},
        {15, 15, 3, true},  {17, 17, 2, true}, {14, 14, 8, true},  {16, 14, 5, false},
    };
    for (const Case& t : cases) {
        Hit h = squareHit(t.x0, t.y0, 8, 0.5f);
        a.localSearch(ii, h, CScale(*c->domain, 0), IntPoint(t.step, t.step), scratch);
        if (t.found) {
            EXPECT_EQ(h.score, firedConfidence()) << t.x0 << "," << t.y0 << " step " << t.step;
            EXPECT_EQ(h.x0, 16);
            EXPECT_EQ(h.y0, 16);
            EXPECT_EQ(h.x1, 24);
            EXPECT_EQ(h.y1, 24);
        } else {
            EXPECT_EQ(h.score, 0.5f) << t.x0 << "," << t.y0 << " step " << t.step;
            EXPECT_EQ(h.x0, t.x0);
        }
        EXPECT_EQ(h.angle, 0.0);
    }

    // Components differ: the search stops when either offset is 0.
    Hit h = squareHit(15, 16, 8, 0.5f);
    a.localSearch(ii, h, CScale(*c->domain, 0), IntPoint(4, 1), scratch);
    EXPECT_EQ(h.x0, 15);
}

TEST(CHitAnalyzer, LocalSearchEdgesAndEqualScores)
{
    WindowScratch scratch;
    auto c = edgeClassifier(0.95f);
    const CHitAnalyzer a = analyzerFor(*c);
    // The pattern's window ends exactly at the image's right and bottom edge.
    {
        auto img = edgeImage(24, 24, 16, 16);
        const VqIntegralImage ii(gil::const_view(img));
        Hit h = squareHit(15, 15, 8, 0.5f);
        a.localSearch(ii, h, CScale(*c->domain, 0), IntPoint(4, 4), scratch);
        EXPECT_EQ(h.x1, 24);
        EXPECT_EQ(h.y1, 24);
        // A neighbour reaching past the edge is skipped (no read outside).
        Hit edge = squareHit(16, 16, 8, 0.5f);
        edge.score = 2.0f;
        a.localSearch(ii, edge, CScale(*c->domain, 0), IntPoint(8, 8), scratch);
        EXPECT_EQ(edge.x0, 16);
    }
    // A neighbour scoring the same as the hit does not move it.
    auto img = edgeImage(40, 40, 16, 16);
    const VqIntegralImage ii(gil::const_view(img));
    Hit h = squareHit(15, 16, 8, firedConfidence());
    a.localSearch(ii, h, CScale(*c->domain, 0), IntPoint(4, 4), scratch);
    EXPECT_EQ(h.x0, 15);
    // Steps far beyond the image (a degenerate sampling step): the far
    // neighbours are skipped without overflow, and the levels halve down to
    // the small offsets that find the pattern.
    for (int32_t step : {INT32_MIN, INT32_MAX}) {
        Hit far = squareHit(15, 16, 8, 0.5f);
        a.localSearch(ii, far, CScale(*c->domain, 0), IntPoint(step, step), scratch);
        EXPECT_EQ(far.x0, 16);
    }
}

TEST(CHitAnalyzer, AnalyzeNeedsEnabledAndADomain)
{
    auto c = edgeClassifier(0.95f);
    auto img = edgeImage(40, 40, 16, 16);
    const VqIntegralImage ii(gil::const_view(img));
    CHitAnalyzer a = analyzerFor(*c);
    const CHitAnalyzer copy(a);
    EXPECT_FALSE(copy.enabled);
    Hit h = squareHit(15, 16, 8, 0.5f);
    copy.analyze(gil::const_view(img), ii, h, IntPoint(4, 4));
    EXPECT_EQ(h.x0, 15);
    a.analyze(gil::const_view(img), ii, h, IntPoint(4, 4));
    EXPECT_EQ(h.x0, 16);

    auto bare = VqIntegralClassifier::create();
    CHitAnalyzer b = analyzerFor(*bare);
    EXPECT_THROW(b.analyze(gil::const_view(img), ii, h, IntPoint(4, 4)), const char*);
}

TEST(CHitAnalyzer, GridOnThePoolGivesTheWalkInOrder)
{
    // With threads the grid points are first evaluated side by side from
    // the same hit; after the first that improves it, the later ones must be
    // evaluated again from the improved hit, as the walk in order does. A
    // sampling step of 1 leaves no local search, so the grid starts from
    // score 0 and the fixture has hits that several grid points improve.
    auto c = gradedClassifier();
    CHitAnalyzer a = analyzerFor(*c, IntPoint(3, 3));
    a.numRotSteps = 2;
    a.rotAngle = 0.3;
    a.numScaleSteps = 2;
    a.scaleStep = 0.12;
    WindowScratch scratch;
    int32_t improvedTwice = 0;
    for (unsigned seed : {1u, 2u, 3u}) {
        const auto img = turnedSquares(seed);
        const VqIntegralImage ii(gil::const_view(img));
        for (int32_t cell = 0; cell < 4; ++cell)
            for (int32_t dy : {-3, 0, 2}) {
                const Hit start = squareHit(cell * 30 + 11, 26 + dy, 8, 0.0f);
                // The plain walk, one grid point after the other.
                Hit walked = start;
                a.localSearch(ii, walked, CScale(*c->domain, 0), IntPoint(1, 1), scratch);
                int32_t improvements = 0;
                for (const auto& point : a.gridPoints()) {
                    const float before = walked.score;
                    a.evaluateAt(gil::const_view(img), point.first, point.second, walked, scratch);
                    improvements += walked.score > before ? 1 : 0;
                }
                improvedTwice += improvements >= 2 ? 1 : 0;
                for (int32_t threads : {1, 4}) {
                    MORVThreading::ThreadPoolManagement::SetThreadCount(threads);
                    Hit h = start;
                    a.analyze(gil::const_view(img), ii, h, IntPoint(1, 1));
                    MORVThreading::ThreadPoolManagement::SetThreadCount(0);
                    EXPECT_EQ(h.score, walked.score) << seed << " " << cell << " " << dy << " threads " << threads;
                    EXPECT_EQ(h.angle, walked.angle);
                    EXPECT_EQ(h.x0, walked.x0);
                    EXPECT_EQ(h.y0, walked.y0);
                    EXPECT_EQ(h.x1, walked.x1);
                }
            }
    }
    EXPECT_GT(improvedTwice, 0);
}
