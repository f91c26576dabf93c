// The scan of the image search: window positions, chunks, progress and
// interruption, skipped classifiers, and the parallel row scan.
#include <algorithm>
#include <atomic>
#include <gtest/gtest.h>

#include <tuple>
#include <vector>

#include <tbb/global_control.h>

#include "MORVThreading/ThreadPoolManagement.h"
#include "SearchTestSupport.h"
#include "detection/search/CImageSearch.h"
#include "detection/search/ScanPlan.h"

using namespace SearchTest;

namespace {

struct SeenHit {
    float confidence;
    IntRect rect;
    int32_t id;
    bool operator==(const SeenHit& o) const
    {
        return confidence == o.confidence && rect == o.rect && id == o.id;
    }
};

struct Collector {
    std::vector<SeenHit> hits;
    HitFunction function()
    {
        return [this](float c, const VqRestrictedBounds& b, DetectorAPI::DetectorID id) {
            hits.push_back(SeenHit{c, b.rect(), id});
        };
    }
    std::vector<std::pair<int32_t, int32_t>> positions() const
    {
        std::vector<std::pair<int32_t, int32_t>> out;
        for (const SeenHit& h : hits)
            out.emplace_back(h.rect.x0, h.rect.y0);
        return out;
    }
};

// A classifier without features: every window is live with score 0, so of a
// run of adjacent windows only the last is reported (the neighbour rule).
ClassifierSpec flatClassifier(int32_t window)
{
    ClassifierSpec spec;
    spec.window = IntPoint(window, window);
    spec.minStdDevSqrd = 0.0;
    return spec;
}

// Pool size for one test; restored afterwards. The runtime may start that
// many threads even on fewer processors, so that the pool has them there too
// (it would otherwise keep to the threads it can start and scan in order).
class ThreadCount {
public:
    explicit ThreadCount(int32_t n)
        : mAllowed(tbb::global_control::max_allowed_parallelism,
                   std::max<size_t>(static_cast<size_t>(std::max(n, 1)),
                                    tbb::global_control::active_value(tbb::global_control::max_allowed_parallelism)))
    {
        MORVThreading::ThreadPoolManagement::SetThreadCount(n);
    }
    ~ThreadCount() { MORVThreading::ThreadPoolManagement::SetThreadCount(0); }

private:
    tbb::global_control mAllowed;
};

// A 12 x 12 cascade of three features; its first record has two rows (the
// tests copy one over the other to make a scale fail to compile).
ClassifierSpec smallCascade()
{
    ClassifierSpec spec;
    spec.window = IntPoint(12, 12);
    spec.minStdDevSqrd = 1.0;
    spec.acceptT = 1.5f;
    spec.features = {
        {0, IntRect{0, 0, 12, 12}, 0.02f, 1.0f, 0.5f},
        {1, IntRect{2, 2, 10, 10}, -0.05f, 0.7f, 0.9f},
        {4, IntRect{0, 0, 12, 9}, 0.01f, 0.4f, 1.5f, -1},
    };
    return spec;
}

struct SearchSetup {
    CImageSearch search;
    std::vector<VqIntegralClassifierPtr> classifiers;
    SearchSetup(const CSamplingFnPtr& fn, const std::vector<ClassifierSpec>& specs)
    {
        for (const ClassifierSpec& s : specs)
            classifiers.push_back(makeClassifier(s, fn->domain));
        search.setModel(classifiers[0], fn);
        for (size_t i = 1; i < classifiers.size(); ++i)
            search.addClassifier(classifiers[i]);
    }
};

} // namespace

TEST(ScaleSearch, RowOf2000PositionsIsEvaluatedInChunksOf899)
{
    CSamplingFnPtr fn = makeSampling(CSamplingFn::kExhaustive, IntPoint(4, 4), 1.25, 1);
    SearchSetup s(fn, {flatClassifier(4)});
    GrayImage image(2003, 4);   // extent (1999, 0): 2000 positions, one row
    s.search.prepareImage(image.view());
    Collector c;
    s.search.searchCurrentImage(c.function());
    // The neighbour rule does not look across calls: each chunk reports its
    // last window.
    EXPECT_EQ(c.positions(), (std::vector<std::pair<int32_t, int32_t>>{{898, 0}, {1797, 0}, {1999, 0}}));
    for (const SeenHit& h : c.hits) {
        EXPECT_EQ(h.id, 0);
        EXPECT_EQ(h.rect.x1 - h.rect.x0, 4);
    }
}

TEST(ScaleSearch, PositionsFollowTheStepInBothScans)
{
    // Extent (10, 10) and step (3, 3): x and y in {0, 3, 6, 9}; one thread
    // takes the walk in order, four the bands spread over the pool (4 rows
    // and 3 rows).
    struct Case {
        int32_t height;
        int32_t threads;
        std::vector<std::pair<int32_t, int32_t>> expected;
    };
    const Case cases[] = {
        {14, 1, {{9, 0}, {9, 3}, {9, 6}, {9, 9}}},
        {14, 4, {{9, 0}, {9, 3}, {9, 6}, {9, 9}}},
        {11, 4, {{9, 0}, {9, 3}, {9, 6}}},
    };
    for (const Case& k : cases) {
        ThreadCount threads(k.threads);
        CSamplingFnPtr fn = makeSampling(CSamplingFn::kFixed, IntPoint(4, 4), 1.25, 1, DoublePoint(3, 3));
        SearchSetup s(fn, {flatClassifier(4)});
        GrayImage image(14, k.height);
        s.search.prepareImage(image.view());
        s.search.setProgress(CImageSearch::ProgressFunction(), 1000000);
        Collector c;
        s.search.searchCurrentImage(c.function());
        EXPECT_EQ(c.positions(), k.expected) << "height " << k.height << " threads " << k.threads;
        EXPECT_EQ(s.search.windowCounter, 4 * static_cast<int64_t>(k.expected.size()));   // 4 columns a row
    }
}

TEST(ScaleSearch, OriginBeyondTheExtentScansNothing)
{
    CSamplingFnPtr fn = makeSampling(CSamplingFn::kFixed, IntPoint(4, 4), 1.25, 1, DoublePoint(3, 3));
    SearchSetup s(fn, {flatClassifier(4)});
    GrayImage image(5, 5);   // extent (1, 1)
    s.search.prepareImage(image.view());
    s.search.setProgress(CImageSearch::ProgressFunction(), 1000000);
    Collector c;
    CImageSearch::SearchContext context = s.search.makeContext(c.function());
    const CScale scale(*fn->domain, 0);
    s.search.searchScale(context, scale, IntPoint(3, 3), IntPoint(2, 2));
    EXPECT_TRUE(c.hits.empty());
    EXPECT_EQ(s.search.windowCounter, 0);
}

TEST(ScaleSearch, NoWindowFitsNoEvaluationNoProgress)
{
    CSamplingFnPtr fn = makeSampling(CSamplingFn::kExhaustive, IntPoint(8, 8), 1.25, 3);
    SearchSetup s(fn, {flatClassifier(8)});
    GrayImage image(7, 20);
    s.search.prepareImage(image.view());
    int calls = 0;
    s.search.setProgress([&](double) { ++calls; return true; }, 1);
    Collector c;
    s.search.searchCurrentImage(c.function());
    EXPECT_TRUE(c.hits.empty());
    EXPECT_EQ(calls, 0);
}

TEST(ScaleSearch, MainWindowNotFittingSkipsTheLaterClassifiers)
{
    CSamplingFnPtr fn = makeSampling(CSamplingFn::kExhaustive, IntPoint(8, 8), 1.25, 1);
    for (int32_t side : {6, 10}) {
        SearchSetup s(fn, {flatClassifier(8), flatClassifier(4)});
        GrayImage image(side, side);
        s.search.prepareImage(image.view());
        Collector c;
        s.search.searchCurrentImage(c.function());
        size_t fromSecond = 0;
        for (const SeenHit& h : c.hits)
            fromSecond += h.id == 1;
        if (side == 6)
            EXPECT_TRUE(c.hits.empty());
        else
            EXPECT_EQ(fromSecond, 7u);   // one per row of the 4 x 4 window: 7 rows
    }
}

TEST(ScaleSearch, ProgressBeforeEveryFourthRowAndInterruption)
{
    // 2500 windows a row, interval 10000: calls before the 4th and the 8th
    // row. One thread takes the walk in order, so the calls fall at fixed
    // rows.
    ThreadCount threads(1);
    CSamplingFnPtr fn = makeSampling(CSamplingFn::kExhaustive, IntPoint(4, 4), 1.25, 1);
    GrayImage image(2503, 11);   // 8 rows
    for (bool answer : {true, false}) {
        SearchSetup s(fn, {flatClassifier(4)});
        s.search.prepareImage(image.view());
        std::vector<double> values;
        s.search.setProgress([&](double v) { values.push_back(v); return answer; }, 10000);
        Collector c;
        CImageSearch::SearchContext context = s.search.makeContext(c.function());
        const CScale scale(*fn->domain, 0);
        if (answer) {
            s.search.searchScale(context, scale, IntPoint(1, 1), IntPoint(0, 0));
            EXPECT_EQ(values, (std::vector<double>{1.0, 1.0}));
            EXPECT_EQ(c.hits.size(), 8u * 3u);   // three chunks a row
        } else {
            EXPECT_THROW(s.search.searchScale(context, scale, IntPoint(1, 1), IntPoint(0, 0)),
                         CImageSearch::SearchInterruptedException);
            EXPECT_EQ(values.size(), 1u);
            EXPECT_TRUE(c.hits.empty());   // none of the interrupted scale's hits
            // searchCurrentImage ends the image without passing it on.
            Collector d;
            EXPECT_NO_THROW(s.search.searchCurrentImage(d.function()));
            EXPECT_TRUE(d.hits.empty());
        }
    }
}

TEST(ScaleSearch, SequentialScanCallsProgressBetweenRows)
{
    // A pool of one thread: the scan walks the rows in order.
    ThreadCount one(1);
    CSamplingFnPtr fn = makeSampling(CSamplingFn::kExhaustive, IntPoint(4, 4), 1.25, 1);
    SearchSetup s(fn, {flatClassifier(4)});
    GrayImage image(2503, 6);
    s.search.prepareImage(image.view());
    Collector c;
    std::vector<size_t> hitsAtCall;
    s.search.setProgress([&](double) { hitsAtCall.push_back(c.hits.size()); return true; }, 5000);
    s.search.searchCurrentImage(c.function());
    // Before the second row; the hits are delivered only after the scan.
    EXPECT_EQ(hitsAtCall, (std::vector<size_t>{0}));
    EXPECT_EQ(s.search.windowCounter, 2500);
}

TEST(ScaleSearch, ParallelAndSequentialScansGiveTheSameHitsInOrder)
{
    // A noisy image and a small cascade: the hits of the parallel scan equal
    // those of evaluating the rows one after the other, in order.
    ClassifierSpec spec = smallCascade();
    spec.features.insert(spec.features.begin() + 2, {3, IntRect{0, 0, 12, 12}, 0.0f, 0.6f, 1.2f});
    const GrayImage image = noiseImage(300, 211, 7);
    CSamplingFnPtr fn = makeSampling(CSamplingFn::kFixed, IntPoint(12, 12), 1.25, 4, DoublePoint(2, 2));

    std::vector<std::vector<SeenHit>> runs;
    for (int32_t threads : {1, 2, 4, 8}) {
        ThreadCount count(threads);
        SearchSetup s(fn, {spec});
        s.search.prepareImage(image.view());
        Collector c;
        s.search.searchCurrentImage(c.function());
        runs.push_back(c.hits);
    }
    ASSERT_GT(runs[0].size(), 50u);
    for (size_t i = 1; i < runs.size(); ++i)
        EXPECT_TRUE(runs[i] == runs[0]) << "run " << i;

    // The reference: every row by itself, scales from the largest down.
    SearchSetup s(fn, {spec});
    s.search.prepareImage(image.view());
    std::vector<SeenHit> reference;
    const CScaleDomain& domain = *fn->domain;
    for (int32_t k = static_cast<int32_t>(domain.scales.size()) - 1; k >= 0; --k) {
        const CScale scale(domain, k);
        CImageSearch::SearchContext context = s.search.makeContext(HitFunction());
        const IntPoint step = fn->step(scale);
        const IntPoint win = scale.scaleCeil(spec.window);
        context.scale = scale;
        context.step = step;
        context.acceptCap = spec.acceptT;
        context.detectorId = DetectorAPI::kMainDetector;
        context.compiled = s.search.compiled[0];
        s.classifiers[0]->compileForImage(k, s.search.integralImage->stride(), 0, *context.compiled);
        const int32_t cols = (image.width - win.x) / step.x + 1;
        std::vector<EvaluateSequenceHit> hits;
        for (int32_t y = 0; y <= image.height - win.y; y += step.y)
            evaluateRowInChunks(*s.classifiers[0], 0, y, cols, context, hits);
        for (const EvaluateSequenceHit& h : hits)
            reference.push_back(SeenHit{h.confidence, h.bounds.rect(), h.detectorId});
    }
    EXPECT_TRUE(reference == runs[0]);
}

TEST(ScaleSearch, AStopOrACompileFailureAtOneScaleKeepsTheHitsOfTheScalesBefore)
{
    // All scales are scanned together with threads; what goes out is still
    // what a scan of one scale after the other gives: every hit of the
    // scales above the one stopped at or failing to compile, none after.
    // The threads take the bands the most windows first, so the stop comes
    // while other jobs' bands are scanned: it must be taken from the windows
    // counted, not from the band that meets it.
    struct Case {
        const char* name;
        ClassifierSpec spec;
        CSamplingFnPtr fn;
        GrayImage image;
        std::vector<int32_t> scales;   // where to stop (or fail), as scale indices
    };
    const std::vector<Case> cases = {
        // Bands of about the same size, of every job mixed.
        {"noise", smallCascade(), makeSampling(CSamplingFn::kFixed, IntPoint(12, 12), 1.25, 5, DoublePoint(2, 2)),
         noiseImage(300, 211, 7), {3, 1, 0}},
        // The first job (the largest scale, 13 x 13 windows) is one band
        // smaller than every band of the two others: it is scanned last,
        // after the stop at the second job. Every window of this flat
        // classifier is live, so each row gives a hit.
        {"first job last", flatClassifier(12), makeSampling(CSamplingFn::kExhaustive, IntPoint(12, 12), 2.0, 3),
         GrayImage(60, 60), {1}},
    };
    for (const Case& k : cases) {
        std::vector<SeenHit> all;
        {
            SearchSetup s(k.fn, {k.spec});
            s.search.prepareImage(k.image.view());
            Collector c;
            s.search.searchCurrentImage(c.function());
            all = c.hits;
        }
        const CScaleDomain& domain = *k.fn->domain;
        for (int32_t at : k.scales) {
            const int32_t width = CScale(domain, at).scaleCeil(k.spec.window).x;
            std::vector<SeenHit> before;
            for (const SeenHit& h : all)
                if (h.rect.x1 - h.rect.x0 > width)
                    before.push_back(h);
            ASSERT_FALSE(before.empty()) << k.name;
            ASSERT_LT(before.size(), all.size()) << k.name;
            for (int32_t threads : {1, 4}) {
                ThreadCount count(threads);
                // A classifier without features cannot be made to fail.
                for (bool stop : {true, false}) {
                    if (!stop && k.spec.features.empty())
                        continue;
                    SearchSetup s(k.fn, {k.spec});
                    if (stop) {
                        const double value = k.fn->progressAt(CScale(domain, at));
                        s.search.setProgress([value](double v) { return v < value; }, 1);
                    } else {
                        VqIntegralFeature& record = (*s.classifiers[0]->features)[static_cast<size_t>(at)][0];
                        record.rowPattern[1] = record.rowPattern[0];   // no feature type: the scale cannot compile
                    }
                    s.search.prepareImage(k.image.view());
                    Collector c;
                    s.search.searchCurrentImage(c.function());
                    EXPECT_TRUE(c.hits == before) << k.name << " scale " << at << " threads " << threads
                                                  << (stop ? " stop" : " failure");
                }
            }
        }
    }
}

TEST(ScaleSearch, CompiledDataIsKeptPerScaleAcrossImages)
{
    // One search over images of the same width and of another width, in
    // turn, gives the hits of a fresh search of each image. A record whose
    // rows form no known grid ends every image at its scale, not only the
    // first one: the half-built data of that scale is not reused.
    const ClassifierSpec spec = smallCascade();
    CSamplingFnPtr fn = makeSampling(CSamplingFn::kFixed, IntPoint(12, 12), 1.25, 4, DoublePoint(2, 2));
    const GrayImage images[] = {noiseImage(300, 211, 7), noiseImage(300, 180, 9), noiseImage(257, 190, 5)};

    auto searchOnce = [&](SearchSetup& s, const GrayImage& image) {
        s.search.prepareImage(image.view());
        Collector c;
        s.search.searchCurrentImage(c.function());
        return c.hits;
    };
    std::vector<std::vector<SeenHit>> fresh;
    for (const GrayImage& image : images) {
        SearchSetup s(fn, {spec});
        fresh.push_back(searchOnce(s, image));
        ASSERT_GT(fresh.back().size(), 20u);
    }
    SearchSetup reused(fn, {spec});
    for (int k : {0, 1, 0, 2, 1}) {
        EXPECT_TRUE(searchOnce(reused, images[k]) == fresh[static_cast<size_t>(k)]) << "image " << k;
        EXPECT_EQ(reused.search.compiled[0]->scaleIndex, 0);   // the last scale searched
    }

    SearchSetup broken(fn, {spec});
    VqIntegralFeature& record = (*broken.classifiers[0]->features)[1][0];
    ASSERT_EQ(record.rows, 2);
    record.rowPattern[1] = record.rowPattern[0];   // the same row twice: no feature type
    const std::vector<SeenHit> first = searchOnce(broken, images[0]);
    const std::vector<SeenHit> second = searchOnce(broken, images[0]);
    ASSERT_FALSE(first.empty());
    EXPECT_TRUE(second == first);
    for (const SeenHit& h : first)
        EXPECT_GT(h.rect.x1 - h.rect.x0, 15) << "a hit of scale 1 or 0";   // 12 * 1.25 = 15
}

TEST(ScaleSearch, AdjustedStepRoundingToZeroIsRaisedToOne)
{
    ClassifierSpec spec = flatClassifier(4);
    spec.samplingStepAdjustment = DoublePoint(0.3, 0.3);   // 1 * 0.3 rounds to 0
    CSamplingFnPtr fn = makeSampling(CSamplingFn::kExhaustive, IntPoint(4, 4), 1.25, 1);
    SearchSetup s(fn, {spec});
    GrayImage image(10, 6);   // extent (6, 2): 7 x 3 positions at step 1
    s.search.prepareImage(image.view());
    s.search.setProgress(CImageSearch::ProgressFunction(), 1000000);
    Collector c;
    s.search.searchCurrentImage(c.function());
    EXPECT_EQ(c.positions(), (std::vector<std::pair<int32_t, int32_t>>{{6, 0}, {6, 1}, {6, 2}}));
    EXPECT_EQ(s.search.windowCounter, 21);
}

TEST(ScaleSearch, WithoutAnIntervalNoProgressCallComesHoweverLongTheDetectorLived)
{
    // The interval 2147483647 stands for "no calls": a long-lived detector
    // whose counter has passed 2^31 windows still hears nothing mid-search.
    for (int32_t threads : {1, 4}) {
        ThreadCount count(threads);
        CSamplingFnPtr fn = makeSampling(CSamplingFn::kExhaustive, IntPoint(4, 4), 1.25, 1);
        SearchSetup s(fn, {flatClassifier(4)});
        GrayImage image(2003, 12);
        s.search.prepareImage(image.view());
        std::atomic<int32_t> calls{0};
        s.search.setProgress([&](double) { ++calls; return true; }, 2147483647);
        s.search.windowCounter = 2147483647 - 3000;
        Collector c;
        s.search.searchCurrentImage(c.function());
        EXPECT_EQ(calls.load(), 0);
        EXPECT_GT(s.search.windowCounter, 2147483647);
        EXPECT_EQ(c.hits.size(), 9u * 3u);
        // A real interval still counts across the same point.
        s.search.setProgress([&](double) { ++calls; return true; }, 2147483000);
        s.search.windowCounter = 2147483000 - 3000;
        s.search.searchCurrentImage(c.function());
        EXPECT_GE(calls.load(), 1);
    }
}
