#include <gtest/gtest.h>

#include <boost/make_shared.hpp>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>

#include "detection/cascade/CompiledClassifierData.h"
#include "detection/cascade/EvaluateSequence.h"
#include "detection/cascade/EvaluateWindow.h"
#include "detection/cascade/SingleWindowData.h"
#include "detection/cascade/VqIntegralClassifier.h"
#include "detection/cascade/WindowScratch.h"
#include "detection/image/VqIntegralImage.h"

#include "TestModels.h"

using namespace DetectionUtils;
namespace gil = boost::gil;

namespace {

// A classifier of n features over a window 2n x 1: feature k fires when pixel
// 2k is brighter than pixel 2k + 1.
QelPtr<VqIntegralClassifier> pairClassifier(const std::vector<float>& alphas, const std::vector<float>& rejectT)
{
    // Both vectors need the same length n. With threshold 0 a feature fires only if its sum is
    // strictly positive, so two equal pixels do not fire.
    auto c = VqIntegralClassifier::create();
    const int n = static_cast<int>(alphas.size());
    c->winSize = IntPoint(2 * n, 1);
    c->domain = CScaleDomainPtr(new CScaleDomain(1.0, 1));
    c->features->assign(1, {});
    c->resizeFeatures(n);
    for (int k = 0; k < n; ++k)
        c->compileFeature(k, alphas[k], 0.0f, IntRect{2 * k, 0, 2 * k + 2, 1}, 0, 1, rejectT[k]);
    c->logisticFit = DoublePoint(-1.0, 0.5);
    // With a minimum of 0 a flat window, whose variance is 0, still counts as live. Tests that
    // want flat windows skipped raise this value.
    c->minStdDevSqrd = 0.0;
    c->factor = 1.0f;
    return c;
}

// Keeps the image beside its integral tables because reportedWindows derives the number of windows
// from its width.
struct Row {
    gil::gray8_image_t image;
    VqIntegralImagePtr ii;
};

Row rowOf(const std::vector<std::vector<uint8_t>>& windows)
{
    // Lays the windows side by side in one row: pixel k of window i lands at x = i * w + k. There
    // must be at least one window, and they must all be as wide as the first.
    Row r;
    const size_t w = windows[0].size();
    r.image = gil::gray8_image_t(static_cast<std::ptrdiff_t>(w * windows.size()), 1);
    for (size_t i = 0; i < windows.size(); ++i)
        for (size_t k = 0; k < w; ++k)
            gil::view(r.image)(static_cast<std::ptrdiff_t>(i * w + k), 0) = windows[i][k];
    r.ii = VqIntegralImage::create();
    r.ii->build(AnyImageView(gil::const_view(r.image)));
    return r;
}

SearchContext contextFor(const VqIntegralClassifier& c, const VqIntegralImagePtr& ii, int32_t stepX, float acceptCap)
{
    SearchContext ctx;
    ctx.scale = CScale(*c.domain, 0);
    ctx.integralImage = ii;
    ctx.step = IntPoint(stepX, 1);
    ctx.acceptCap = acceptCap;
    ctx.detectorId = DetectorAPI::kSecondDetector;
    ctx.compiled = boost::make_shared<CompiledClassifierData>();
    // Compiled data belongs to one table stride, so the context is built for the image it will be
    // used with. Each call makes its own copy, which a test may then alter.
    c.compileForImage(0, ii->stride(), 1, *ctx.compiled);
    return ctx;
}

std::vector<int32_t> reportedWindows(const VqIntegralClassifier& c, const Row& row, float acceptCap,
                                     std::vector<EvaluateSequenceHit>* hits = nullptr)
{
    // The step equals the window width, so windows do not overlap and a hit at x belongs to window
    // x / w. They are still neighbours for the neighbour rule, which goes by step index and not by
    // pixels.
    const int32_t w = c.winSize.x;
    const int32_t count = static_cast<int32_t>(row.image.width()) / w;
    std::vector<EvaluateSequenceHit> out;
    EvaluateSequence(c, IntPoint(0, 0), count, contextFor(c, row.ii, w, acceptCap), out);
    std::vector<int32_t> windows;
    for (const auto& h : out)
        windows.push_back(h.bounds.position.x / w);
    if (hits)
        *hits = out;
    return windows;
}

float logistic(float score, const VqIntegralClassifier& c)
{
    // Computes in double and converts at the end. Results are compared with EXPECT_EQ, so
    // rearranging the formula could break tests by a single bit.
    return static_cast<float>(1.0 / (1.0 + std::exp(-(double(score) * c.logisticFit.y + c.logisticFit.x))));
}

// With three weights of 1, the names give the score: a pair 9, 0 fires and a pair 0, 9 does not.
const std::vector<uint8_t> kScore3 = {9, 0, 9, 0, 9, 0};
const std::vector<uint8_t> kScore2 = {9, 0, 9, 0, 0, 9};
const std::vector<uint8_t> kScore1 = {9, 0, 0, 9, 0, 9};

} // namespace

TEST(EvaluateSequence, NeighbourRule)
{
    // The negative bounds switch rejection off, so only the neighbour rule decides. For scores 3,
    // 2, 1 the first beats the second and the second is skipped; the third is then alone and is
    // reported too. For 1, 2, 3 each of the first two loses to its right neighbour. With equal
    // scores the left one gives way, so the last of three is reported.
    auto c = pairClassifier({1, 1, 1}, {-1, -1, -1});
    const struct { std::vector<std::vector<uint8_t>> windows; std::vector<int32_t> reported; } cases[] = {
        {{kScore3, kScore2, kScore1}, {0, 2}},
        {{kScore1, kScore2, kScore3}, {2}},
        {{kScore2, kScore3, kScore1}, {1}},
        {{kScore2, kScore2, kScore2}, {2}},
        {{kScore1}, {0}},
    };
    for (const auto& cs : cases) {
        std::vector<EvaluateSequenceHit> hits;
        EXPECT_EQ(reportedWindows(*c, rowOf(cs.windows), 10.0f, &hits), cs.reported);
        for (const auto& h : hits) {
            EXPECT_EQ(h.detectorId, DetectorAPI::kSecondDetector);
            EXPECT_EQ(h.bounds.window, IntPoint(6, 1));
            EXPECT_EQ(h.bounds.position.y, 0);
        }
    }
    std::vector<EvaluateSequenceHit> hits;
    reportedWindows(*c, rowOf({kScore3, kScore2, kScore1}), 10.0f, &hits);
    ASSERT_EQ(hits.size(), 2u);
    EXPECT_EQ(hits[0].confidence, logistic(3.0f, *c));
    EXPECT_EQ(hits[1].confidence, logistic(1.0f, *c));
    // Window 2 starts at 2 * 6 = 12.
    EXPECT_EQ(hits[1].bounds.position.x, 12);
}

TEST(EvaluateSequence, RejectionAfterEachFeature)
{
    // A fires both features, B the second, D the first and E neither.
    const std::vector<uint8_t> A = {9, 0, 9, 0}, B = {0, 9, 9, 0}, D = {9, 0, 0, 9}, E = {0, 9, 0, 9};
    // Feature 0 (alpha 0.1) rejects below 0.5 when it does not fire.
    auto c = pairClassifier({0.1f, 1.0f}, {0.5f, -1.0f});
    // B does not fire feature 0, so its score of 0 is below 0.5 and it is dropped. A scores 1.1
    // and beats its neighbour D at 0.1, which leaves window 0.
    EXPECT_EQ(reportedWindows(*c, rowOf({A, D, B}), 10.0f), (std::vector<int32_t>{0}));
    // A window whose weak classifier fired stays although its score is below.
    EXPECT_EQ(reportedWindows(*c, rowOf({D, E}), 10.0f), (std::vector<int32_t>{0}));
    // The cap at or below 0 turns rejection off.
    EXPECT_EQ(reportedWindows(*c, rowOf({A, D, B}), 0.0f), (std::vector<int32_t>{0, 2}));
    // The cap lowers the bound to min(0.5, 0.05), which still drops a window
    // left at score 0.
    EXPECT_EQ(reportedWindows(*c, rowOf({E, D}), 0.05f), (std::vector<int32_t>{1}));
}

TEST(EvaluateSequence, FlatWindowsAreSkipped)
{
    auto c = pairClassifier({1, 1}, {-1, -1});
    // The flat window has variance 0. The live one has mean 4.5 and mean square 40.5, hence
    // variance 20.25, well above 0.5.
    c->minStdDevSqrd = 0.5;
    const std::vector<uint8_t> flat = {5, 5, 5, 5}, live = {9, 0, 9, 0};
    EXPECT_EQ(reportedWindows(*c, rowOf({flat, live, flat}), 10.0f), (std::vector<int32_t>{1}));
    EXPECT_TRUE(reportedWindows(*c, rowOf({flat, flat}), 10.0f).empty());

    // Starts at 1 so that the check below shows a skipped window sets the confidence to 0 instead
    // of leaving it alone.
    float confidence = 1.0f;
    const Row row = rowOf({flat, live});
    EXPECT_FALSE(c->evaluate(*row.ii, VqRestrictedBounds(c->winSize, CScale(*c->domain, 0), IntPoint(0, 0)), confidence));
    EXPECT_EQ(confidence, 0.0f);
    EXPECT_TRUE(c->evaluate(*row.ii, VqRestrictedBounds(c->winSize, CScale(*c->domain, 0), IntPoint(4, 0)), confidence));
}

TEST(EvaluateSequence, BadTypeAndMismatchedData)
{
    auto c = pairClassifier({1, 1}, {-1, -1});
    const Row row = rowOf({{9, 0, 9, 0}});
    SearchContext ctx = contextFor(*c, row.ii, 4, 10.0f);
    std::vector<EvaluateSequenceHit> out;
    // Altered after compiling, so the bad type reaches the evaluator instead of being caught
    // earlier.
    ctx.compiled->types[1] = 30;
    try {
        EvaluateSequence(*c, IntPoint(0, 0), 1, ctx, out);
        FAIL();
    } catch (const char* e) {
        EXPECT_STREQ(e, "unrecognized feature type");
    }
    // A fresh context removes the bad type; otherwise the next calls could fail for that reason.
    ctx = contextFor(*c, row.ii, 4, 10.0f);
    // The image is 4 pixels wide and so is the window. Starting at 1, or asking for a second
    // window at step 4, runs past the right edge.
    EXPECT_THROW(EvaluateSequence(*c, IntPoint(1, 0), 1, ctx, out), std::out_of_range);
    EXPECT_THROW(EvaluateSequence(*c, IntPoint(0, 0), 2, ctx, out), std::out_of_range);
    // Data compiled for another stride is refused by the row evaluator, whereas evaluate ignores
    // it and uses the records, as a later test shows.
    ctx.compiled->stride = 99;
    EXPECT_THROW(EvaluateSequence(*c, IntPoint(0, 0), 1, ctx, out), std::logic_error);
    ctx.compiled.reset();
    EXPECT_ANY_THROW(EvaluateSequence(*c, IntPoint(0, 0), 1, ctx, out));
    // None of the calls that threw left a partial hit behind.
    EXPECT_TRUE(out.empty());
}

namespace {

// The row evaluator's rules written plainly, for comparison.
std::vector<std::pair<int32_t, float>> referenceRow(const VqIntegralClassifier& c, const VqIntegralImage& ii,
                                                   IntPoint pos, int32_t count, int32_t step, float cap)
{
    const auto& records = (*c.features)[0];
    const int32_t w = c.winSize.x, h = c.winSize.y, stride = ii.stride();
    // The float and double steps from here to sigma are deliberate: the results are compared
    // exactly, and a wider or narrower intermediate could move a window across a threshold.
    const float inv = 1.0f / float(w * h);
    std::vector<bool> live(count);
    std::vector<float> score(count, 0.0f), sigma(count, 0.0f);
    for (int32_t i = 0; i < count; ++i) {
        // Index of the window's top left corner in the tables, whose rows are stride entries
        // apart.
        const int64_t P = int64_t(pos.y) * stride + pos.x + int64_t(i) * step;
        // Read as unsigned, the four-corner difference is taken modulo 2^32 and stays exact even
        // if the running sums have wrapped.
        const auto s = [&](int64_t o) { return uint32_t(ii.sums[P + o]); };
        const uint32_t S = s(int64_t(h) * stride + w) - s(w) - s(int64_t(h) * stride) + s(0);
        const auto q = [&](int64_t o) { return ii.squares[P + o]; };
        const double Q = ((q(0) - q(w)) - q(int64_t(h) * stride)) + q(int64_t(h) * stride + w);
        const float mean = float(S) * inv;
        // The mean is squared in float and only then widened, while the mean of the squares is
        // formed in double.
        const float var = float(Q * double(inv) - double(mean * mean));
        live[i] = double(var) >= c.minStdDevSqrd;
        sigma[i] = std::sqrt(var);
    }
    for (size_t j = 0; j < records.size(); ++j) {
        // The cap can only lower a feature's bound: with a bound of 0.5 and a cap of 0.05 the test
        // is made against 0.05.
        const float thr = std::min(c.rejectT[j], cap);
        for (int32_t i = 0; i < count; ++i) {
            if (!live[i])
                continue;
            const int32_t* P = ii.sums.data() + int64_t(pos.y) * stride + pos.x + int64_t(i) * step;
            // The threshold is scaled by the window's standard deviation, so a feature needs a
            // larger difference in a window with more contrast.
            const bool fires = float(records[j].sum(P, stride)) > records[j].threshold * sigma[i];
            // A window is tested against the bound only when the feature did not fire, and only if
            // the bound is positive. Once dropped, it is skipped for the remaining features.
            if (fires)
                score[i] += records[j].alpha;
            else if (thr > 0 && thr > score[i])
                live[i] = false;
        }
    }
    std::vector<int32_t> order;
    for (int32_t i = 0; i < count; ++i)
        if (live[i])
            order.push_back(i);
    std::vector<std::pair<int32_t, float>> out;
    // Walks the surviving windows from left to right. A window is reported if it beats its direct
    // right neighbour, which is then skipped without being compared further; if it does not, it is
    // dropped and the neighbour is looked at next.
    for (size_t k = 0; k < order.size();) {
        const int32_t i = order[k];
        // Neighbours must be exactly one step apart. A rejected window between two survivors
        // separates them, and then both may be reported.
        if (k + 1 < order.size() && order[k + 1] == i + 1) {
            if (score[i] > score[i + 1]) {
                out.push_back({i, score[i]});
                k += 2;
            } else {
                k += 1;
            }
        } else {
            out.push_back({i, score[i]});
            k += 1;
        }
    }
    return out;
}

struct Scene {
    gil::gray8_image_t image{960, 40};
    VqIntegralImagePtr ii = VqIntegralImage::create();
    QelPtr<VqIntegralClassifier> classifier = VqIntegralClassifier::create();
};

std::unique_ptr<Scene> randomScene(unsigned seed)
{
    auto s = std::make_unique<Scene>();
    // The seed fixes the picture. The sine part stays within 60 and the noise within -20 to 19, so
    // pixels lie between 48 and 207 and the cast to a byte never wraps.
    std::mt19937 rng(seed);
    // Smooth blobs with noise, so that windows differ.
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 960; ++x)
            gil::view(s->image)(x, y) =
                static_cast<uint8_t>(128 + 60 * std::sin(x * 0.07) * std::cos(y * 0.2) + int(rng() % 40) - 20);
    s->ii->build(AnyImageView(gil::const_view(s->image)));
    VqIntegralClassifier& c = *s->classifier;
    c.winSize = IntPoint(24, 24);
    c.domain = CScaleDomainPtr(new CScaleDomain(1.0, 1));
    c.minStdDevSqrd = 4.0;
    c.logisticFit = DoublePoint(-3.0, 0.1);
    // The same seed also fixes the features, so a scene is reproducible as a whole.
    const auto params = DetectionTest::syntheticFeatures(120, c.winSize, seed);
    c.features->assign(1, {});
    c.resizeFeatures(120);
    for (size_t j = 0; j < params.size(); ++j)
        c.compileFeature(int(j), params[j].alpha, params[j].threshold, params[j].bounds, params[j].type,
                         params[j].parity, params[j].rejectT * 0.5f);
    return s;
}

} // namespace

TEST(EvaluateSequence, MatchesThePlainRules)
{
    for (unsigned seed : {1u, 2u, 3u}) {
        auto scene = randomScene(seed);
        const VqIntegralClassifier& c = *scene->classifier;
        // Each run is start x, window count, step and cap. The last window of the first run starts
        // at 898 and ends at 922, inside the 960 pixels; the run with cap 0 covers evaluation
        // without rejection.
        for (const auto& run : {std::make_tuple(0, 899, 1, 3.0f), std::make_tuple(5, 300, 3, 1.5f),
                                std::make_tuple(2, 40, 7, 0.0f)}) {
            const IntPoint pos(std::get<0>(run), 7);
            const int32_t count = std::get<1>(run), step = std::get<2>(run);
            const float cap = std::get<3>(run);
            std::vector<EvaluateSequenceHit> hits;
            EvaluateSequence(c, pos, count, contextFor(c, scene->ii, step, cap), hits);
            const auto expected = referenceRow(c, *scene->ii, pos, count, step, cap);
            // Fatal, because the loop below indexes both lists with the same k.
            ASSERT_EQ(hits.size(), expected.size()) << seed << " " << step;
            for (size_t k = 0; k < hits.size(); ++k) {
                EXPECT_EQ(hits[k].bounds.position.x, pos.x + step * expected[k].first);
                EXPECT_EQ(hits[k].confidence, logistic(expected[k].second, c));
            }
            // The full run has to find something, or the comparison would hold for two empty
            // lists.
            if (count == 899) {
                EXPECT_FALSE(hits.empty());
            }
        }
    }
}

TEST(EvaluateSequence, SplitCallsAgreeBeforeTheSeam)
{
    // The neighbour rule does not look across calls: left of the seam both
    // give the same hits; from the seam on, the pairing of a run of adjacent
    // live windows may start differently.
    auto scene = randomScene(4);
    const VqIntegralClassifier& c = *scene->classifier;
    const SearchContext ctx = contextFor(c, scene->ii, 1, 3.0f);
    std::vector<EvaluateSequenceHit> whole, first, second;
    EvaluateSequence(c, IntPoint(0, 5), 899, ctx, whole);
    EvaluateSequence(c, IntPoint(0, 5), 450, ctx, first);
    EvaluateSequence(c, IntPoint(450, 5), 449, ctx, second);
    // Selects hits in the half-open range from <= x < to.
    auto within = [](const std::vector<EvaluateSequenceHit>& hits, int32_t from, int32_t to) {
        std::vector<std::pair<int32_t, float>> out;
        for (const auto& h : hits)
            if (h.bounds.position.x >= from && h.bounds.position.x < to)
                out.push_back({h.bounds.position.x, h.confidence});
        return out;
    };
    EXPECT_FALSE(within(whole, 0, 449).empty());
    // Window 449 is left out: it is the last of the first call and has no right neighbour there,
    // while in the whole row it is compared with window 450.
    EXPECT_EQ(within(whole, 0, 449), within(first, 0, 449));
    // The second call is the same row evaluated from 450 on.
    std::vector<EvaluateSequenceHit> fresh;
    EvaluateSequence(c, IntPoint(450, 5), 449, contextFor(c, scene->ii, 1, 3.0f), fresh);
    // A context already used for two other calls gives the same hits as a new one, so evaluating
    // leaves nothing behind in it.
    EXPECT_EQ(within(second, 0, 2000), within(fresh, 0, 2000));
    for (const auto& h : second)
        EXPECT_GE(h.bounds.position.x, 450);
}

namespace {

// Two stages in one running score, as the model compiler writes them: stage
// A of four pair features (feature k compares pixel 2k with 2k + 1), a
// never-firing weight-0 entry carrying A's end bound, A again with the parity
// flipped and no test, stage B of three pairs, its end entry, and every pair
// once more as the tail. With tailEnd above 0 the tail ends in a run of two
// weight-0 entries, bounds 1 and tailEnd: a run must test its highest bound,
// not its first. Weights are multiples of 0.5, so every score is exact.
QelPtr<VqIntegralClassifier> stagedClassifier(float tailEnd = 0.0f)
{
    struct Entry {
        float alpha;
        int pair;   // -1: the whole window, never firing
        int parity;
        float rejectT;
    };
    std::vector<Entry> entries = {
        {1.0f, 0, 1, 0.0f},  {2.0f, 1, 1, 0.0f},  {0.5f, 2, 1, 0.5f}, {1.5f, 3, 1, 2.0f},   // stage A
        {0.0f, -1, 1, 2.0f},                                                              // its end
        {1.0f, 0, -1, 0.0f}, {2.0f, 1, -1, 0.0f}, {0.5f, 2, -1, 0.0f}, {1.5f, 3, -1, 0.0f}, // A flipped
        {1.0f, 4, 1, 0.0f},  {1.0f, 5, 1, 0.0f},  {2.0f, 6, 1, 7.0f},                       // stage B
        {0.0f, -1, 1, 7.0f},                                                              // its end
        {1.0f, 0, 1, 0.0f},  {2.0f, 1, 1, 0.0f},  {0.5f, 2, 1, 0.0f}, {1.5f, 3, 1, 0.0f},   // tail
        {1.0f, 4, 1, 0.0f},  {1.0f, 5, 1, 0.0f},  {2.0f, 6, 1, 0.0f},
    };
    if (tailEnd > 0.0f) {
        entries.push_back({0.0f, -1, 1, 1.0f});
        entries.push_back({0.0f, -1, 1, tailEnd});
    }
    auto c = VqIntegralClassifier::create();
    c->winSize = IntPoint(14, 1);
    c->domain = CScaleDomainPtr(new CScaleDomain(1.0, 1));
    c->features->assign(1, {});
    c->resizeFeatures(static_cast<int32_t>(entries.size()));
    for (size_t j = 0; j < entries.size(); ++j) {
        const Entry& e = entries[j];
        const IntRect bounds = e.pair < 0 ? IntRect{0, 0, 14, 1} : IntRect{2 * e.pair, 0, 2 * e.pair + 2, 1};
        c->compileFeature(static_cast<int32_t>(j), e.alpha, e.pair < 0 ? 1e30f : 0.0f, bounds, 0, e.parity,
                          e.rejectT);
    }
    c->logisticFit = DoublePoint(-8.0, 0.5);
    c->minStdDevSqrd = 1.0;
    c->factor = 1.0f;
    return c;
}

} // namespace

TEST(EvaluateSequence, PlannedStepsGiveTheRecordByRecordResult)
{
    // Pixels of two values: pairs are often equal, and an equal pair fires
    // neither the feature nor its flipped copy, so those windows must take
    // the mirror block record by record. The tail's end run drops some of
    // the windows that its first bound would keep.
    auto c = stagedClassifier(13.0f);
    std::mt19937 rng(5);
    Row row;
    row.image = gil::gray8_image_t(900, 1);
    for (int x = 0; x < 900; ++x)
        gil::view(row.image)(x, 0) = (rng() % 3 == 0) ? 200 : 50;
    row.ii = VqIntegralImage::create();
    row.ii->build(AnyImageView(gil::const_view(row.image)));

    SearchContext planned = contextFor(*c, row.ii, 1, 100.0f);
    const std::vector<EvaluationStep>& steps = planned.compiled->steps;
    auto count = [&](int32_t kind) {
        return std::count_if(steps.begin(), steps.end(), [&](const EvaluationStep& s) { return s.kind == kind; });
    };
    ASSERT_EQ(count(EvaluationStep::kMirror), 1);
    EXPECT_EQ(count(EvaluationStep::kTestOnly), 3);

    SearchContext unguarded = planned;   // ties not watched: the shortcut alone
    unguarded.compiled = boost::make_shared<CompiledClassifierData>(*planned.compiled);
    for (EvaluationStep& s : unguarded.compiled->steps)
        s.watchTies = false;

    const int32_t windows = 900 - 14;
    std::vector<EvaluateSequenceHit> a, d;
    EvaluateSequence(*c, IntPoint(0, 0), windows, planned, a);
    EvaluateSequence(*c, IntPoint(0, 0), windows, unguarded, d);
    const auto expected = referenceRow(*c, *row.ii, IntPoint(0, 0), windows, 1, 100.0f);
    ASSERT_EQ(a.size(), expected.size());
    for (size_t k = 0; k < expected.size(); ++k) {
        EXPECT_EQ(a[k].bounds.position.x, expected[k].first);
        EXPECT_EQ(a[k].confidence, logistic(expected[k].second, *c));
    }
    EXPECT_GE(expected.size(), 5u);
    // The fixture needs the tie rule: without it the hits differ.
    bool differs = d.size() != a.size();
    for (size_t k = 0; !differs && k < a.size(); ++k)
        differs = d[k].bounds.position.x != a[k].bounds.position.x || d[k].confidence != a[k].confidence;
    EXPECT_TRUE(differs);
}

TEST(SingleWindow, Checkpoints)
{
    // Three features: the first fires, the second does not, the third would.
    auto c = pairClassifier({1, 1, 1}, {0.5f, 1.5f, 2.5f});
    const Row row = rowOf({{9, 0, 0, 9, 9, 0}});
    const VqRestrictedBounds at(c->winSize, CScale(*c->domain, 0), IntPoint(0, 0));
    float confidence = -1.0f;
    // After the first feature the score 1 passes the bound 0.5. The second does not fire, and 1 is
    // below 1.5.
    EXPECT_FALSE(c->evaluate(*row.ii, at, confidence));   // stopped after the second
    EXPECT_EQ(confidence, 0.0f);
    c->factor = 2.0f;   // the partial score 1 passes as 2 >= 1.5
    EXPECT_TRUE(c->evaluate(*row.ii, at, confidence));
    EXPECT_EQ(confidence, logistic(2.0f, *c));

    // Eleven features, all firing: 6 at once, a block of 4, then one.
    std::vector<uint8_t> all;
    // Makes 22 pixels in which each pair is bright then dark, so every feature adds its weight of
    // 1.
    for (int k = 0; k < 11; ++k) {
        all.push_back(9);
        all.push_back(0);
    }
    const Row many = rowOf({all});
    std::vector<float> reject(11, -1.0f);
    auto d = pairClassifier(std::vector<float>(11, 1.0f), reject);
    const VqRestrictedBounds at11(d->winSize, CScale(*d->domain, 0), IntPoint(0, 0));
    EXPECT_TRUE(d->evaluate(*many.ii, at11, confidence));
    EXPECT_EQ(confidence, logistic(11.0f, *d));
    // The block's checkpoint (after feature 9) stops before feature 10.
    reject[9] = 100.0f;
    d = pairClassifier(std::vector<float>(11, 1.0f), reject);
    // Ten features have fired by then, and 10 is below 100. With the factor 20 set below, the same
    // sum counts as 200 and passes.
    EXPECT_FALSE(d->evaluate(*many.ii, at11, confidence));
    d->factor = 20.0f;
    EXPECT_TRUE(d->evaluate(*many.ii, at11, confidence));
    EXPECT_EQ(confidence, logistic(200.0f, *d));
    // The first checkpoint after six features.
    reject.assign(11, -1.0f);
    reject[5] = 7.0f;
    d = pairClassifier(std::vector<float>(11, 1.0f), reject);
    EXPECT_FALSE(d->evaluate(*many.ii, at11, confidence));
    // 6 * 1.25 = 7.5 passes the bound 7. The confidence is expected from that 7.5, the scaled sum
    // at the checkpoint, and not from 11 * 1.25 = 13.75.
    d->factor = 1.25f;
    EXPECT_TRUE(d->evaluate(*many.ii, at11, confidence));
    EXPECT_EQ(confidence, logistic(7.5f, *d));
}

TEST(SingleWindow, CompiledOffsetsGiveTheSameResult)
{
    // Every window of a row, scored through the records and through the
    // compiled offsets; compiled data of another stride or scale is not used.
    for (unsigned seed : {1u, 2u}) {
        auto scene = randomScene(seed);
        VqIntegralClassifier& c = *scene->classifier;
        c.factor = 1.0f;
        SingleWindowData compiled, wrongStride;
        c.compileForSingleWindows(0, scene->ii->stride(), compiled);
        c.compileForSingleWindows(0, scene->ii->stride() + 1, wrongStride);
        int passed = 0;
        for (int32_t x = 0; x + 24 < 960; ++x) {
            const VqRestrictedBounds bounds(c.winSize, CScale(*c.domain, 0), IntPoint(x, 9));
            float plain = -1.0f, fast = -1.0f, other = -1.0f;
            const bool a = c.evaluate(*scene->ii, bounds, plain);
            const bool b = c.evaluate(*scene->ii, bounds, fast, &compiled);
            const bool d = c.evaluate(*scene->ii, bounds, other, &wrongStride);
            ASSERT_EQ(a, b) << x;
            EXPECT_EQ(std::memcmp(&plain, &fast, sizeof plain), 0) << x;
            EXPECT_EQ(a, d);
            EXPECT_EQ(std::memcmp(&plain, &other, sizeof plain), 0) << x;
            passed += a ? 1 : 0;
        }
        EXPECT_GT(passed, 0);
    }
}

TEST(SingleWindow, PlannedRolesGiveTheSameResult)
{
    // The staged classifier: the flipped copies are taken from their
    // originals and the never-firing entries add nothing, except where an
    // original tied (equal pixel pairs); every window scores as without roles.
    auto c = stagedClassifier();
    SingleWindowData compiled;
    std::mt19937 rng(9);
    gil::gray8_image_t image(600, 1);
    for (int x = 0; x < 600; ++x)
        gil::view(image)(x, 0) = (rng() % 3 == 0) ? 200 : 50;
    const VqIntegralImage ii{gil::const_view(image)};
    c->compileForSingleWindows(0, ii.stride(), compiled);
    EXPECT_EQ(std::count_if(compiled.roles.begin(), compiled.roles.end(),
                            [](const RecordRole& r) { return r.kind == RecordRole::kNeverFires; }),
              2);
    EXPECT_EQ(compiled.roles[5].kind, RecordRole::kFlippedCopy);   // A flipped
    EXPECT_EQ(compiled.roles[5].of, 0);
    EXPECT_EQ(compiled.roles[13].kind, RecordRole::kSameAs);       // the tail
    EXPECT_EQ(compiled.roles[13].of, 0);
    SingleWindowData withoutRoles = compiled;
    withoutRoles.roles.clear();
    int passed = 0;
    for (int32_t x = 0; x + 14 < 600; ++x) {
        const VqRestrictedBounds bounds(c->winSize, CScale(*c->domain, 0), IntPoint(x, 0));
        float a = -1.0f, b = -1.0f, d = -1.0f;
        const bool ra = c->evaluate(ii, bounds, a);
        const bool rb = c->evaluate(ii, bounds, b, &compiled);
        const bool rd = c->evaluate(ii, bounds, d, &withoutRoles);
        ASSERT_EQ(ra, rb) << x;
        ASSERT_EQ(ra, rd) << x;
        EXPECT_EQ(std::memcmp(&a, &b, sizeof a), 0) << x;
        EXPECT_EQ(std::memcmp(&a, &d, sizeof a), 0) << x;
        passed += ra ? 1 : 0;
    }
    EXPECT_GT(passed, 0);
}

TEST(SingleWindow, EvaluateAboveStopsOnlyWhereTheFloorCannotBeBeaten)
{
    // Against floors at, just below and just above each window's own
    // confidence (a tie is no improvement; one unit below must still be
    // scored to the end), and floors that stop most windows early: the same
    // answer as scoring the window in full, the same confidence bit for bit.
    auto staged = stagedClassifier();
    std::mt19937 rng(4);
    gil::gray8_image_t image(600, 1);
    for (int x = 0; x < 600; ++x)
        gil::view(image)(x, 0) = (rng() % 3 == 0) ? 200 : 50;
    const VqIntegralImage stagedImage{gil::const_view(image)};
    auto scene = randomScene(3);
    struct Case {
        VqIntegralClassifier* classifier;
        const VqIntegralImage* image;
        int32_t y;
    };
    // One scratch for every evaluateAbove of both classifiers: what earlier
    // windows (of either) left in it must not change a later score.
    WindowScratch scratch;
    for (const Case& k : {Case{staged.get(), &stagedImage, 0}, Case{scene->classifier.get(), scene->ii.get(), 9}}) {
        VqIntegralClassifier& c = *k.classifier;
        SingleWindowData compiled;
        c.compileForSingleWindows(0, k.image->stride(), compiled);
        ASSERT_GT(compiled.boundScale, 0.0);
        for (const float factor : {1.0f, 0.75f}) {
            c.factor = factor;
            int beaten = 0;
            for (int32_t x = 0; x + c.winSize.x < k.image->tableWidth() - 1; ++x) {
                const VqRestrictedBounds bounds(c.winSize, CScale(*c.domain, 0), IntPoint(x, k.y));
                float conf = -1.0f;
                const bool passed = c.evaluate(*k.image, bounds, conf, &compiled);
                for (const float floor : {conf, std::nextafter(conf, 0.0f), std::nextafter(conf, 1.0f), 0.5f, 0.999f,
                                          1e-6f, 0.0f, 1.0f}) {
                    float above = -1.0f;
                    const bool beats = c.evaluateAbove(*k.image, bounds, floor, above, &compiled, scratch);
                    ASSERT_EQ(beats, passed && conf > floor) << x << " " << floor;
                    if (beats) {
                        EXPECT_EQ(std::memcmp(&above, &conf, sizeof conf), 0) << x;
                    }
                    beaten += beats ? 1 : 0;
                }
            }
            EXPECT_GT(beaten, 0);
        }
    }
}

TEST(SingleWindow, VarianceAndEdgeCases)
{
    auto none = pairClassifier({}, {});
    // With no features the helper makes a window of width 0, so the size is set by hand.
    none->winSize = IntPoint(2, 1);
    const Row row = rowOf({{0, 2}});
    const VqRestrictedBounds at(none->winSize, CScale(*none->domain, 0), IntPoint(0, 0));
    // The pixels 0 and 2 have mean 1 and mean square 2, so the variance is 2 - 1 = 1. That is also
    // why a minimum of 1.5 rejects the window below.
    EXPECT_EQ(windowVariance(*row.ii, at), 1.0);
    float confidence = -1.0f;
    EXPECT_TRUE(none->evaluate(*row.ii, at, confidence));   // no features: passes with 0
    EXPECT_EQ(confidence, 0.0f);
    none->minStdDevSqrd = 1.5;
    EXPECT_FALSE(none->evaluate(*row.ii, at, confidence));
    // Windows outside the image or at a scale without records never pass.
    none->minStdDevSqrd = 0.0;
    // The image is two pixels wide, so a window of width 2 fits only at x = 0; starts at 1 and -1
    // both leave it.
    EXPECT_FALSE(none->evaluate(*row.ii, VqRestrictedBounds(none->winSize, CScale(*none->domain, 0), IntPoint(1, 0)), confidence));
    EXPECT_FALSE(none->evaluate(*row.ii, VqRestrictedBounds(none->winSize, CScale(*none->domain, 0), IntPoint(-1, 0)), confidence));
    // Records exist for scale 0 only, so scale 3 has nothing to evaluate. That counts as not
    // passing, unlike an existing scale with an empty feature list.
    EXPECT_FALSE(none->evaluate(*row.ii, VqRestrictedBounds(none->winSize, CScale(*none->domain, 3), IntPoint(0, 0)), confidence));
    // Outside the image the variance is reported as 0 instead of reading beyond the tables.
    EXPECT_EQ(windowVariance(*row.ii, VqRestrictedBounds(none->winSize, CScale(*none->domain, 0), IntPoint(5, 0))), 0.0);
}
