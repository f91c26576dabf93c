// The rule that chooses a report level on labelled photos.
#include <gtest/gtest.h>

#include <cmath>

#include "models/compiler/TailWeights.h"
#include "models/fitter/LevelRule.h"

using namespace VexluneModels;
using VexluneBench::FaceBox;

namespace {

// Boxes are 10 wide and the tests place them 50 apart, so a hit covers a face completely or not at
// all.
FaceBox at(double x)
{
    FaceBox b;
    b.x = x;
    b.y = 0.0;
    b.width = 10.0;
    b.height = 10.0;
    return b;
}

// Labelled faces at x = 0 and x = 100; a hit at x = 0, 100 or 50 (on nothing).
PhotoHits photo(std::vector<std::pair<double, double>> sweptAtScore, std::vector<double> keptAt = {})
{
    // Swept hits count only when their score is above the level being tried, kept hits at every
    // level.
    PhotoHits p;
    p.faces = {at(0.0), at(100.0)};
    for (const auto& [x, score] : sweptAtScore)
        p.swept.push_back(ScoredHit{at(x), score});
    for (double x : keptAt)
        p.kept.push_back(at(x));
    return p;
}

} // namespace

TEST(LevelRule, ChoosesTheMostFacesLessFalseHitsWiderGapOnATieMiddleOfTheGap)
{
    // In the second case a level between 9 and 10 gives 1 face and no false hit, one between 1 and
    // 5 gives 2 faces and 1 false hit. Both are worth 1, so the wider gap decides and its middle
    // is 3. In the fourth case the kept hit already finds the face at 0, so the swept hit there is
    // false: 2 - 1 = 1 between 1 and 4, against 0 on either side of that gap.
    const struct {
        const char* what;
        std::vector<PhotoHits> photos;
        double level, below, above;
        int faces, falses;
    } cases[] = {
        {"both faces over both false hits", {photo({{0, 10}, {100, 8}, {50, 5}, {50, 3}})}, 6.5, 5, 8, 2, 0},
        {"a tie of 1: the gap of 4 below the second face wins over the gap of 1 below the first",
         {photo({{0, 10}, {50, 9}, {100, 5}, {50, 1}})}, 3, 1, 5, 2, 1},
        {"a second hit on a found face counts as false",
         {photo({{0, 10}, {0, 9}, {50, 2}})}, 9.5, 9, 10, 1, 0},
        {"the kept hits of the other classifier count at every level (the swept hit on their face is a second one)",
         {photo({{0, 10}, {100, 4}, {50, 1}}, {0})}, 2.5, 1, 4, 2, 1},
        {"scores summed over photos; the equal scores of two photos are one step",
         {photo({{0, 7}, {50, 2}}), photo({{100, 7}, {50, -2}})}, 4.5, 2, 7, 2, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        LevelChoice choice;
        std::string error;
        ASSERT_TRUE(chooseLevel(c.photos, choice, error)) << error;
        EXPECT_EQ(choice.level, c.level);
        EXPECT_EQ(choice.below, c.below);
        EXPECT_EQ(choice.above, c.above);
        EXPECT_EQ(choice.faces, c.faces);
        EXPECT_EQ(choice.falses, c.falses);
        // Each photo made by the helper has two labelled faces, found or not.
        EXPECT_EQ(choice.labelled, 2 * static_cast<int>(c.photos.size()));
    }
}

TEST(LevelRule, NeedsHitsOnBothSidesOfTheLevel)
{
    // A level has to lie between two different finite scores. No hits at all, or two hits that
    // share the score 3, leave no such gap.
    LevelChoice choice;
    std::string error;
    EXPECT_FALSE(chooseLevel({photo({})}, choice, error));
    EXPECT_FALSE(chooseLevel({photo({{0, 3}, {50, 3}})}, choice, error));
    // A saturated confidence gives an infinite score: counted, but no side of a gap.
    EXPECT_FALSE(chooseLevel({photo({{0, INFINITY}, {50, 3}})}, choice, error));
    EXPECT_FALSE(error.empty());
}

TEST(LevelRule, TheLevelIsWrittenWithTheFewestDecimalsInsideTheGap)
{
    const struct {
        double below, above, expected;
        const char* text;
    } cases[] = {
        {1343.78, 1355.55, 1349.7, "1349.7"},  // the middle 1349.665 to tenths
        {0.95, 1.05, 1.0, "1"},
        {-2.02, -1.99, -2.0, "-2"},
        {1.001, 1.002, 1.0015, "1.0015"},     // thousandths round to the gap's end
        {4722.88, 4724.71, 4723.8, "4723.8"},
    };
    for (const auto& c : cases) {
        // For 1.001 to 1.002 the middle is 1.0015; fewer decimals would land on an end of the gap,
        // so four are needed. For -2.02 to -1.99 tenths are enough and give -2.
        const double level = roundedInside(c.below, c.above);
        EXPECT_EQ(level, c.expected) << c.below << " " << c.above;
        // The level must lie strictly between the two scores, or a hit exactly on a boundary could
        // change sides.
        EXPECT_GT(level, c.below);
        EXPECT_LT(level, c.above);
        EXPECT_EQ(numberText(level), c.text);
    }
    // The text is not cut to a fixed number of digits: a double that needs 17 significant digits
    // to read back the same gets them.
    EXPECT_EQ(numberText(0.1 + 0.2), "0.30000000000000004");
}
