#include <gtest/gtest.h>

#include <cmath>
#include <sstream>

#include "models/compiler/CascadePlan.h"
#include "models/compiler/ModelCompileError.h"
#include "models/compiler/ShapeMatch.h"

using namespace VexluneModels;
using DetectionUtils::IntRect;

namespace {

std::string cascadeFile(const std::string& name) { return std::string(VEXLUNE_HAARCASCADE_DIR) + "/" + name; }

HaarFeature feature(std::vector<HaarRect> rects, bool tilted = false)
{
    HaarFeature f;
    f.rects = std::move(rects);
    f.tilted = tilted;
    return f;
}

bool isMultiple(double v, double q) { return std::floor(v / q) * q == v; }

} // namespace

TEST(ShapeMatch, OpenCvEncodingsOfTheFiveShapes)
{
    struct Case {
        const char* what;
        HaarFeature f;
        int shape;
        IntRect bounds;
        int sign;
    };
    const Case cases[] = {
        {"whole -1, left half +2", feature({{2, 3, 8, 4, -1}, {2, 3, 4, 4, 2}}), 0, {2, 3, 10, 7}, 1},
        {"whole -1, right half +2", feature({{2, 3, 8, 4, -1}, {6, 3, 4, 4, 2}}), 0, {2, 3, 10, 7}, -1},
        {"whole -1, top half +2", feature({{1, 2, 5, 6, -1}, {1, 2, 5, 3, 2}}), 1, {1, 2, 6, 8}, 1},
        {"whole -1, bottom half +2", feature({{1, 2, 5, 6, -1}, {1, 5, 5, 3, 2}}), 1, {1, 2, 6, 8}, -1},
        {"whole -1, middle third +3", feature({{0, 0, 9, 2, -1}, {3, 0, 3, 2, 3}}), 2, {0, 0, 9, 2}, -1},
        {"whole -1, TL and BR +2", feature({{4, 4, 6, 4, -1}, {4, 4, 3, 2, 2}, {7, 6, 3, 2, 2}}), 3, {4, 4, 10, 8}, 1},
        {"whole -1, TR and BL +2", feature({{4, 4, 6, 4, -1}, {7, 4, 3, 2, 2}, {4, 6, 3, 2, 2}}), 3, {4, 4, 10, 8}, -1},
        {"whole -1, middle band +3", feature({{6, 4, 12, 9, -1}, {6, 7, 12, 3, 3}}), 4, {6, 4, 18, 13}, -1},
        {"two side by side, opposite weights", feature({{0, 0, 3, 5, 1}, {3, 0, 3, 5, -1}}), 0, {0, 0, 6, 5}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ShapeMatch m = matchHaarFeature(c.f);
        EXPECT_EQ(m.shape, c.shape);
        EXPECT_TRUE(m.bounds == c.bounds);
        EXPECT_EQ(m.sign, c.sign);
    }
}

TEST(ShapeMatch, RefusesWhatNoShapeExpresses)
{
    struct Case {
        const char* what;
        HaarFeature f;
        const char* message;
    };
    const Case cases[] = {
        {"tilted", feature({{4, 0, 4, 2, -1}, {4, 0, 2, 2, 2}}, true), "tilted"},
        {"1:2:1 bars across", feature({{0, 0, 8, 2, -1}, {2, 0, 4, 2, 2}}), "1:2:1"},
        {"1:2:1 bars down", feature({{0, 0, 3, 8, -1}, {0, 2, 3, 4, 2}}), "1:2:1"},
        {"centre-surround", feature({{0, 0, 9, 9, -1}, {3, 3, 3, 3, 9}}), "centre-surround"},
        {"weights that do not cancel", feature({{0, 0, 4, 2, -1}, {0, 0, 2, 2, 3}}), "none of the five"},
        {"odd split of two halves", feature({{0, 0, 5, 2, -1}, {0, 0, 2, 2, 2}}), "none of the five"},
        {"one rectangle", feature({{0, 0, 4, 4, 1}}), "none of the five"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        try {
            matchHaarFeature(c.f);
            ADD_FAILURE() << "matched";
        } catch (const ModelCompileError& e) {
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
        }
    }
}

TEST(ShapeMatch, AreaFactorsFollowTheIntegerSplits)
{
    const IntRect b{1, 2, 8, 9};  // 7 x 7
    EXPECT_EQ(shapeAreaFactor(0, b), 2 * 3 * 7);
    EXPECT_EQ(shapeAreaFactor(1, b), 2 * 7 * 3);
    EXPECT_EQ(shapeAreaFactor(2, b), 4 * 2 * 7);
    EXPECT_EQ(shapeAreaFactor(3, b), 4 * 3 * 3);
    EXPECT_EQ(shapeAreaFactor(4, b), 4 * 7 * 2);
}

TEST(CascadePlan, FirstStumpOfDefault)
{
    // OpenCV: rectangles (6,4,12,9,-1) and (6,7,12,3,+3), t = -0.031512,
    // leaves L = 2.0875 (below), R = -2.2172: shape 4 over (6,4,18,13), s = -1,
    // area factor 144, threshold -t * 22 * 22 / 144, firing on the left leaf.
    CascadePlan plan = planCascade(readOpenCvCascade(cascadeFile("haarcascade_frontalface_default.xml")));
    const PlannedFeature& f = plan.features[0];
    EXPECT_EQ(f.role, PlanRole::Stump);
    EXPECT_EQ(f.shape, 4);
    EXPECT_TRUE(f.bounds == (IntRect{6, 4, 18, 13}));
    EXPECT_EQ(f.parity, 1);
    EXPECT_NEAR(f.threshold, 0.105915, 1e-6);
    EXPECT_EQ(f.threshold, static_cast<float>(3.1511999666690826e-02 * 484.0 / 144.0));
    EXPECT_NEAR(f.alpha, 4.304748, plan.quantum);
    EXPECT_TRUE(isMultiple(f.alpha, plan.quantum));
    EXPECT_EQ(plan.quantum, std::ldexp(1.0, -11));
}

TEST(CascadePlan, RecordCountsOfTheFrontalCascades)
{
    struct Case {
        const char* file;
        size_t records, resets, alignments, stumps;
        double lowestBound, highestBound;  // range of the stage bounds U_k
    };
    const Case cases[] = {
        {"haarcascade_frontalface_default.xml", 8595, 2713, 56, 2913, 8.1, 150.8},
        {"haarcascade_frontalface_alt.xml", 6249, 1922, 57, 2135, 0.55, 20.9},
        {"haarcascade_frontalface_alt_tree.xml", 25114, 8062, 116, 8468, 0.0, 1e9},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        CascadePlan plan = planCascade(readOpenCvCascade(cascadeFile(c.file)));
        EXPECT_EQ(plan.features.size(), c.records);
        EXPECT_EQ(plan.resets, c.resets);
        EXPECT_EQ(plan.alignments, c.alignments);
        EXPECT_EQ(plan.stumps, c.stumps);
        double lo = 1e30, hi = -1e30;
        for (const PlannedStage& s : plan.stages) {
            lo = std::min(lo, s.bound);
            hi = std::max(hi, s.bound);
        }
        EXPECT_GT(lo, 0.0);
        if (c.lowestBound > 0.0) {
            EXPECT_NEAR(lo, c.lowestBound, 0.05);
            EXPECT_NEAR(hi, c.highestBound, 0.05);
        }
    }
}

// The rules the single score depends on, checked over every entry of the
// shipped cascades.
TEST(CascadePlan, LayoutRules)
{
    for (const char* file : {"haarcascade_frontalface_default.xml", "haarcascade_frontalface_alt.xml",
                             "haarcascade_frontalface_alt_tree.xml", "haarcascade_profileface.xml"}) {
        SCOPED_TRACE(file);
        CascadePlan plan = planCascade(readOpenCvCascade(cascadeFile(file)));
        const double q = plan.quantum;
        // Every score below 2^24 quanta: exact in f32.
        EXPECT_LT(plan.highestFinal, q * 16777216.0);
        EXPECT_GE(plan.highestFinal, q * 8388608.0);  // and the finest such quantum
        EXPECT_LT(plan.lowestFinal, plan.highestFinal);

        size_t i = 0;
        for (size_t k = 0; k < plan.stages.size(); ++k) {
            const PlannedStage& st = plan.stages[k];
            const size_t first = i;
            double remaining = st.weightSum;
            for (size_t j = 0; j < st.stumps; ++j, ++i) {
                const PlannedFeature& f = plan.features[i];
                ASSERT_EQ(f.role, PlanRole::Stump);
                EXPECT_TRUE(isMultiple(f.alpha, q));
                EXPECT_TRUE(isMultiple(f.rejectT, q));
                EXPECT_GE(f.alpha, 0.0f);
                remaining -= f.alpha;
                // A test only where it can reject: the bound is above the base,
                // never below the exact bound, and less than one quantum above.
                const double exact = st.base + st.bound - remaining;
                if (exact > st.base) {
                    EXPECT_GE(f.rejectT, exact);
                    EXPECT_LT(f.rejectT, exact + q);
                } else {
                    EXPECT_EQ(f.rejectT, 0.0f);
                }
            }
            // Alignment entries end on an index of 1 mod 4, at least 5.
            ASSERT_EQ(plan.features[i].role, PlanRole::Alignment);
            while (i < plan.features.size() && plan.features[i].role == PlanRole::Alignment) {
                const PlannedFeature& f = plan.features[i];
                EXPECT_EQ(f.alpha, 0.0f);
                EXPECT_EQ(f.rejectT, st.endBound);
                EXPECT_TRUE(f.bounds == (IntRect{0, 0, plan.width, plan.height}));
                ++i;
            }
            EXPECT_GE(i - 1, 5u);
            EXPECT_EQ((i - 1) % 4, 1u);
            EXPECT_GE(st.endBound, st.base + st.bound);
            // Reset copies: the stage once more, parity flipped, no test.
            if (k + 1 < plan.stages.size()) {
                for (size_t j = 0; j < st.stumps; ++j, ++i) {
                    const PlannedFeature& f = plan.features[i];
                    const PlannedFeature& o = plan.features[first + j];
                    ASSERT_EQ(f.role, PlanRole::Reset);
                    EXPECT_EQ(f.parity, -o.parity);
                    EXPECT_EQ(f.alpha, o.alpha);
                    EXPECT_EQ(f.threshold, o.threshold);
                    EXPECT_EQ(f.rejectT, 0.0f);
                }
                EXPECT_EQ(plan.stages[k + 1].base, st.base + st.weightSum);
            }
        }
        // Tail: every stump once more with its own parity and no test.
        EXPECT_EQ(plan.features.size() - i, plan.stumps);
        for (; i < plan.features.size(); ++i) {
            EXPECT_EQ(plan.features[i].role, PlanRole::Tail);
            EXPECT_EQ(plan.features[i].rejectT, 0.0f);
        }
        for (const PlannedFeature& f : plan.features)
            EXPECT_LE(f.rejectT, plan.largestRejectT);
    }
}

TEST(CascadePlan, RefusesCascadesThatAreNotExpressible)
{
    struct Case {
        const char* file;
        const char* message;
    };
    const Case cases[] = {
        {"haarcascade_frontalface_alt2.xml", "not a stump"},
        {"haarcascade_frontalcatface_extended.xml", "not expressible"},
        {"haarcascade_upperbody.xml", "not expressible"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        try {
            planCascade(readOpenCvCascade(cascadeFile(c.file)));
            ADD_FAILURE() << "compiled";
        } catch (const ModelCompileError& e) {
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
            EXPECT_NE(std::string(e.what()).find("stage "), std::string::npos) << e.what();
        }
    }
}

namespace {

// One stage of two stumps over the same two-halves feature of a 4 x 4 window
// (inner area 4; shape 0 over (0, 0, 4, 2), sign +1, area factor 8):
//  stump A: t = 0.5, leaves -1 / 1: fires right, weight 2, constant -1;
//  stump B: t = -0.5, leaves 0.5 / -0.25: fires left, weight 0.75, constant -0.25.
OpenCvCascade twoStumps(double stageThreshold)
{
    const std::string text =
        "<opencv_storage><cascade><stageType>BOOST</stageType><featureType>HAAR</featureType>"
        "<height>4</height><width>4</width><stages><_><stageThreshold>" + std::to_string(stageThreshold) +
        "</stageThreshold><weakClassifiers>"
        "<_><internalNodes>0 -1 0 -0.5</internalNodes><leafValues>0.5 -0.25</leafValues></_>"
        "<_><internalNodes>0 -1 0 0.5</internalNodes><leafValues>-1. 1.</leafValues></_>"
        "</weakClassifiers></_></stages><features><_><rects><_>0 0 4 2 -1.</_><_>0 0 2 2 2.</_></rects></_>"
        "</features></cascade></opencv_storage>";
    std::istringstream in(text);
    return parseOpenCvCascade(in, "two stumps");
}

} // namespace

TEST(CascadePlan, TwoStumpsByHand)
{
    // Stage threshold -0.5: U = -0.5 - (-1 - 0.25) = 0.75. Heaviest first: A
    // then B. After A the remaining weight 0.75 can still reach U, so no
    // test; after B the bound is U itself.
    CascadePlan plan = planCascade(twoStumps(-0.5));
    ASSERT_EQ(plan.features.size(), 8u);  // 2 stumps, 4 alignment entries (indices 2..5), 2 tail
    const PlannedFeature& a = plan.features[0];
    const PlannedFeature& b = plan.features[1];
    EXPECT_EQ(a.alpha, 2.0f);
    EXPECT_EQ(a.parity, 1);
    EXPECT_EQ(a.threshold, 0.25f);  // 1 * 0.5 * 4 / 8
    EXPECT_EQ(a.rejectT, 0.0f);
    EXPECT_EQ(b.alpha, 0.75f);
    EXPECT_EQ(b.parity, -1);
    EXPECT_EQ(b.threshold, -0.25f);
    EXPECT_EQ(b.rejectT, 0.75f);
    for (size_t i = 2; i < 6; ++i) {
        EXPECT_EQ(plan.features[i].role, PlanRole::Alignment);
        EXPECT_EQ(plan.features[i].rejectT, 0.75f);
    }
    EXPECT_EQ(plan.features[6].role, PlanRole::Tail);
    EXPECT_EQ(plan.resets, 0u);
    EXPECT_DOUBLE_EQ(plan.stages[0].bound, 0.75);
    EXPECT_EQ(plan.quantum, std::ldexp(1.0, -21));  // highest score 5.5 < 8
    EXPECT_DOUBLE_EQ(plan.lowestFinal, 1.5);
    EXPECT_DOUBLE_EQ(plan.highestFinal, 5.5);
    EXPECT_EQ(plan.largestRejectT, 0.75f);

    // A stage that every window passes (U <= 0) makes no test at all.
    CascadePlan always = planCascade(twoStumps(-2.0));
    for (const PlannedFeature& f : always.features)
        EXPECT_EQ(f.rejectT, 0.0f);
    EXPECT_DOUBLE_EQ(always.lowestFinal, 0.0);
}

// Fitted tail weights: the final score is the evidence offset plus the
// weighted sum of the fired stumps, a negative weight becoming the flipped
// stump; moved copies stay inside the window and carry the full weight.
TEST(CascadePlan, FittedTailWeights)
{
    // The cascade's order: weak 0 is stump B (weight 0.75), weak 1 stump A (2).
    TailWeights tail;
    tail.cascadeFile = "two stumps";
    tail.weights = {{-1.0, 5.0}};
    tail.shifts = {{0, 0}, {1, 0}, {0, 1}};
    CascadePlan plan = planCascade(twoStumps(-0.5), &tail);
    std::vector<PlannedFeature> entries;
    for (const PlannedFeature& f : plan.features)
        if (f.role == PlanRole::Tail)
            entries.push_back(f);
    // Own position: A gets 5 less its stage weight 2; B's -1 less 0.75 is
    // the flipped B of weight 1.75. Moved by (1, 0) both leave the 4-pixel
    // window; moved by (0, 1) they are inside with the full weights.
    ASSERT_EQ(entries.size(), 4u);
    EXPECT_EQ(entries[0].weak, 1);
    EXPECT_EQ(entries[0].alpha, 3.0f);
    EXPECT_EQ(entries[0].parity, 1);
    EXPECT_EQ(entries[1].weak, 0);
    EXPECT_EQ(entries[1].alpha, 1.75f);
    EXPECT_EQ(entries[1].parity, 1);  // B fires with parity -1; flipped
    EXPECT_TRUE(entries[2].bounds == (IntRect{0, 1, 4, 3}));
    EXPECT_EQ(entries[2].alpha, 5.0f);
    EXPECT_EQ(entries[3].alpha, 1.0f);
    EXPECT_EQ(entries[3].parity, 1);
    // Offset: the flipped weights 1.75 + 1 (the stage base is 0).
    EXPECT_DOUBLE_EQ(plan.evidenceOffset, 2.75);
    EXPECT_DOUBLE_EQ(plan.highestFinal, 2.0 + 0.75 + 3.0 + 1.75 + 5.0 + 1.0);
    EXPECT_LT(plan.highestFinal, plan.quantum * 16777216.0);

    // Weights of the wrong shape are refused.
    TailWeights wrong = tail;
    wrong.weights = {{1.0}};
    EXPECT_THROW(planCascade(twoStumps(-0.5), &wrong), ModelCompileError);
    wrong.weights = {{1.0, 1.0}, {1.0}};
    EXPECT_THROW(planCascade(twoStumps(-0.5), &wrong), ModelCompileError);
}

TEST(TailWeights, ReadsWhatItWritesAndRefusesFaults)
{
    TailWeights t;
    t.cascadeFile = "c.xml";
    t.level = 12.25;
    t.slopeDivisor = 3.5;
    t.shifts = {{0, 0}, {-1, 1}};
    t.weights = {{1.5, -2.0}, {0.25}};
    std::ostringstream out;
    writeTailWeights(out, t, {"a comment"});
    std::istringstream in(out.str());
    const TailWeights r = parseTailWeights(in, "round trip");
    EXPECT_EQ(r.cascadeFile, "c.xml");
    EXPECT_EQ(r.level, 12.25);
    EXPECT_EQ(r.slopeDivisor, 3.5);
    ASSERT_EQ(r.shifts.size(), 2u);
    EXPECT_EQ(r.shifts[1].dx, -1);
    EXPECT_EQ(r.shifts[1].dy, 1);
    EXPECT_EQ(r.weights, t.weights);

    const char* head = "cascade c.xml\nlevel 1\ndivisor 2\n";
    const std::string faults[] = {
        "cascade c.xml\ndivisor 2\nstage 0 1\n",       // no level
        std::string(head) + "stage 1 1\n",              // stages out of order
        std::string(head) + "stage 0 1 x\n",            // not a number
        std::string(head) + "stage 0 nan\n",            // not finite
        std::string(head) + "shifts 5,0\nstage 0 1\n",  // offset out of range
        std::string(head) + "shifts 1;0\nstage 0 1\n",  // not DX,DY
        std::string(head) + "colour red\nstage 0 1\n",  // unknown key
        "cascade c.xml\nlevel 1\ndivisor 0\nstage 0 1\n",
    };
    for (const std::string& text : faults) {
        SCOPED_TRACE(text);
        std::istringstream bad(text);
        EXPECT_THROW(parseTailWeights(bad, "bad"), ModelCompileError);
    }
}
