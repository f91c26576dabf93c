#include <gtest/gtest.h>

#include <vector>

#include "detection/search/CHitGroups.h"
#include "tests/support/HitBuilders.h"

using namespace DetectionUtils;
using TestSupport::hitBox;

namespace {

std::vector<float> scores(const HitList& list)
{
    std::vector<float> s;
    for (const Hit& h : list)
        s.push_back(h.score);
    return s;
}

} // namespace

TEST(CHitGroups, Similar)
{
    struct Case {
        IntRect a, b;
        bool similar;
    };
    const Case cases[] = {
        {{0, 0, 10, 10}, {7, 0, 17, 10}, true},    // x sums differ by 14 < 15
        {{0, 0, 10, 10}, {8, 0, 18, 10}, false},   // 16
        {{0, 0, 10, 10}, {0, 0, 10, 10}, true},
        {{0, 0, 10, 10}, {0, 7, 10, 17}, true},
        {{0, 0, 10, 10}, {0, 8, 10, 18}, false},
        // Exactly 1.5 x the larger side (sums differ by 15 with width 10) is not similar.
        {{0, 0, 10, 10}, {12, 0, 13, 10}, false},
        {{0, 0, 10, 10}, {12, 0, 12, 10}, true},
        // The larger box sets the tolerance: a small box near a large one.
        {{0, 0, 40, 40}, {45, 45, 49, 49}, true},
        {{0, 0, 40, 40}, {60, 0, 64, 4}, false},
        // A horizontal miss answers false whatever the vertical test.
        {{0, 0, 10, 10}, {20, 0, 30, 10}, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CHitGroups::similar(c.a, c.b), c.similar) << c.b.x0 << "," << c.b.y0;
        EXPECT_EQ(CHitGroups::similar(c.b, c.a), c.similar) << c.b.x0 << "," << c.b.y0;
    }
}

TEST(CHitGroups, FindOfUnknownImageAndAfterReset)
{
    CHitGroups g;
    EXPECT_TRUE(g.find(0).empty());
    EXPECT_EQ(&g.find(3), &emptyHitList());
    EXPECT_TRUE(g.add(hitBox(0, 0, 10, 10, 1.0f, 0)));
    EXPECT_EQ(g.find(0).size(), 1u);
    EXPECT_TRUE(g.find(1).empty());
    g.reset();
    EXPECT_TRUE(g.find(0).empty());
}

TEST(CHitGroups, AddKeepsTheBestOfEachNeighbourhood)
{
    CHitGroups g;
    // Not similar to each other.
    EXPECT_TRUE(g.add(hitBox(0, 0, 10, 10, 2.0f, 0)));     // A
    EXPECT_TRUE(g.add(hitBox(100, 0, 110, 10, 5.0f, 0)));  // B
    EXPECT_EQ(scores(g.find(0)), (std::vector<float>{2.0f, 5.0f}));

    // Similar to A only, with the same score: ties go to the newcomer.
    EXPECT_TRUE(g.add(hitBox(1, 1, 11, 11, 2.0f, 0)));
    EXPECT_EQ(g.find(0).back().x0, 1);
    EXPECT_EQ(scores(g.find(0)), (std::vector<float>{5.0f, 2.0f}));

    // Lower than a similar stored hit: dropped.
    EXPECT_FALSE(g.add(hitBox(101, 0, 111, 10, 4.0f, 0)));
    EXPECT_EQ(g.find(0).size(), 2u);

    // Other images are not affected.
    EXPECT_TRUE(g.add(hitBox(101, 0, 111, 10, 0.5f, 1)));
    EXPECT_EQ(g.find(0).size(), 2u);
}

TEST(CHitGroups, DropOnALaterHigherHitRemovesNothing)
{
    CHitGroups g;
    // A and B are apart from each other; the newcomer lies between them.
    g.add(hitBox(0, 0, 10, 10, 1.0f, 0));   // A, lower
    g.add(hitBox(14, 0, 24, 10, 9.0f, 0));  // B, higher
    EXPECT_FALSE(g.add(hitBox(7, 0, 17, 10, 5.0f, 0)));
    EXPECT_EQ(scores(g.find(0)), (std::vector<float>{1.0f, 9.0f}));
}

TEST(CHitGroups, NewHitDisplacesEverySimilarLowerOrEqualHit)
{
    CHitGroups g;
    g.add(hitBox(0, 0, 10, 10, 1.0f, 0));
    g.add(hitBox(50, 0, 60, 10, 7.0f, 0));
    g.add(hitBox(14, 0, 24, 10, 3.0f, 0));
    EXPECT_TRUE(g.add(hitBox(7, 0, 17, 10, 3.0f, 0)));
    EXPECT_EQ(scores(g.find(0)), (std::vector<float>{7.0f, 3.0f}));
    EXPECT_EQ(g.find(0).back().x0, 7);
}
