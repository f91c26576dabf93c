// The operating point's counts over filter thresholds and report levels, and
// the choice of the pair.
#include <cmath>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

#include "models/filter/OperatingPoint.h"

using namespace VexluneFilter;

namespace {

// Marks the open end of a range of thresholds. Infinities compare equal to themselves, so the
// bounds can be checked with EXPECT_EQ.
constexpr double kInf = std::numeric_limits<double>::infinity();

// A hit carries two scores: detectorConfidence is held against the report level, confidence
// against the filter's threshold.
FaceRecord face(int32_t x, int32_t y, int32_t size, double detector, double filterScore)
{
    FaceRecord r;
    r.x = x;
    r.y = y;
    r.width = r.height = size;
    r.confidence = filterScore;
    r.detectorConfidence = detector;
    return r;
}

// One photo of 200 x 200, its upright item alone: a frontal and a profile
// face labelled, a hit on each and two false hits.
LabelledRequests onePhoto()
{
    LabelledRequests p;
    p.faces = {VexluneBench::FaceBox{10, 10, 40, 40}, VexluneBench::FaceBox{100, 10, 40, 40, 0.0, true}};
    RequestHits h;
    h.keep = 0;
    h.width = h.height = 200;
    h.matrices[0] = VexluneUtils::MatrixTable::mapped_type();
    // The pairs of detector and filter score are chosen so that both limits matter: the false hit
    // with 0.3 is removed by a level of 0.5, the one with 0.7 only by a threshold above -1.0.
    h.faces = {face(10, 10, 40, 0.9, 1.0), face(100, 10, 40, 0.6, -0.5), face(150, 150, 40, 0.3, 0.2),
               face(60, 150, 30, 0.7, -1.0)};
    p.perLevel.push_back(h);
    return p;
}

// The frontal face counts in found and the hit on the profile face in profiles, so losing the
// profile does not lower found.
struct Want {
    bool filter;
    double below, above;
    int found, falses, profiles;
};

void expectRanges(const std::vector<OperatingRange>& got, const std::vector<Want>& want, double objectT)
{
    // A failed ASSERT leaves only this helper, not the calling test, but it does keep the loop
    // from reading past the end of a shorter result.
    ASSERT_EQ(got.size(), want.size()) << objectT;
    for (std::size_t i = 0; i < want.size(); ++i) {
        SCOPED_TRACE("objectT " + std::to_string(objectT) + ", range " + std::to_string(i));
        EXPECT_EQ(got[i].objectT, objectT);
        EXPECT_EQ(got[i].filter, want[i].filter);
        EXPECT_EQ(got[i].below, want[i].below);
        EXPECT_EQ(got[i].above, want[i].above);
        EXPECT_EQ(got[i].found, want[i].found);
        EXPECT_EQ(got[i].falses, want[i].falses);
        EXPECT_EQ(got[i].profiles, want[i].profiles);
    }
}

} // namespace

TEST(OperatingPoint, CountsEveryThresholdAtEachLevelAsTheHostsAnswerWouldBeCounted)
{
    // Every distinct filter score among the hits above the level is a boundary between ranges. At
    // 0.5 three hits remain, with scores -1.0, -0.5 and 1.0, which makes four ranges plus the row
    // without the filter. At 0.2 the fourth hit adds the boundary 0.2 and so a fifth range.
    const std::vector<LabelledRequests> photos{onePhoto()};
    // Above 0.5: the frontal face, the profile and the false hit of 0.7.
    expectRanges(operatingRanges(photos, 0, 0.5),
                 {{false, -kInf, kInf, 1, 1, 1},
                  {true, -kInf, -1.0, 1, 1, 1},
                  {true, -1.0, -0.5, 1, 0, 1},
                  {true, -0.5, 1.0, 1, 0, 0}, // the profile goes: a range of its own, no miss
                  {true, 1.0, kInf, 0, 0, 0}},
                 0.5);
    // Every hit.
    expectRanges(operatingRanges(photos, 0, 0.2),
                 {{false, -kInf, kInf, 1, 2, 1},
                  {true, -kInf, -1.0, 1, 2, 1},
                  {true, -1.0, -0.5, 1, 1, 1},
                  {true, -0.5, 0.2, 1, 1, 0},
                  {true, 0.2, 1.0, 1, 0, 0},
                  {true, 1.0, kInf, 0, 0, 0}},
                 0.2);
}

TEST(OperatingPoint, ChoosesTheMostFacesWithinTheRatioThenFewerFalseHitsThenTheWiderMargin)
{
    // (objectT, with the filter, the thresholds from below to above, found, false hits)
    auto range = [](double objectT, bool filter, double below, double above, int found, int falses) {
        return OperatingRange{objectT, filter, below, above, found, falses, 0};
    };
    struct Case {
        const char* what;
        std::vector<OperatingRange> ranges;
        // A range qualifies when its false hits times the ratio do not exceed the faces found: 2 x
        // 40 = 80 passes with 80 or 82 faces, while 3 x 40 = 120 fails with 90.
        int ratio;
        bool any;
        double objectT, threshold;
    };
    // The rules apply in order, each one only to break a tie in the one before: faces, false hits,
    // width of the range, level. For ranges bounded on both sides the expected threshold is the
    // middle in tenths: 0.0 to 0.5 has the middle 0.25 and gives 0.3, and 1.0 to 1.5 gives 1.3.
    const Case cases[] = {
        {"the most faces within one false hit per 40",
         {range(0.5, true, -1.0, 0.0, 80, 2), range(0.2, true, 0.0, 0.5, 82, 2), range(0.1, true, 0.5, 0.6, 90, 3)},
         40, true, 0.2, 0.3},
        {"exactly at the ratio", {range(0.5, true, -1.0, 0.0, 79, 0), range(0.2, true, 0.0, 0.5, 80, 2)}, 40, true,
         0.2, 0.3},
        {"fewer false hits before a wider margin",
         {range(0.5, true, -1.0, 3.0, 80, 2), range(0.2, true, 0.0, 0.5, 80, 1)}, 40, true, 0.2, 0.3},
        {"the wider margin, then the higher level",
         {range(0.2, true, 0.0, 0.5, 80, 1), range(0.3, true, 1.0, 1.5, 80, 1), range(0.1, true, -2.0, -1.0, 80, 1)},
         40, true, 0.1, -1.5},
        {"equal margins: the higher level",
         {range(0.2, true, 0.0, 0.5, 80, 1), range(0.3, true, 1.0, 1.5, 80, 1)}, 40, true, 0.3, 1.3},
        {"from -infinity: 1 below the first score, the widest",
         {range(0.2, true, -kInf, -0.75, 80, 0), range(0.3, true, 0.0, 9.0, 80, 0)}, 40, true, 0.2, -2.0},
        {"never without the filter", {range(0.5, false, -kInf, kInf, 90, 0), range(0.5, true, 0.0, 1.0, 70, 0)}, 40,
         true, 0.5, 0.5},
        {"none within the ratio", {range(0.5, true, 0.0, 1.0, 70, 2)}, 40, false, 0.0, 0.0},
    };
    for (const Case& c : cases) {
        OperatingRange chosen;
        ASSERT_EQ(chooseOperatingPoint(c.ranges, c.ratio, chosen), c.any) << c.what;
        // With no range inside the ratio the result has no defined content to compare.
        if (!c.any)
            continue;
        EXPECT_EQ(chosen.objectT, c.objectT) << c.what;
        // The level is handed through unchanged and compared exactly; the threshold is computed,
        // so a few units of rounding are allowed.
        EXPECT_DOUBLE_EQ(chosen.threshold(), c.threshold) << c.what;
    }
}
