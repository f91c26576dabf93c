// The row evaluator over a real photo's integral image, with a synthetic
// cascade of a few hundred features whose rejection thresholds are set from
// the photo so that windows drop out gradually, as in a trained cascade.
// Reports windows per second (every window position of every row at one
// scale, step 1).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include <boost/make_shared.hpp>

#include "BenchImage.h"
#include "detection/cascade/EvaluateSequence.h"
#include "detection/cascade/EvaluateWindow.h"
#include "detection/cascade/VqIntegralClassifier.h"
#include "detection/image/ImageView.h"
#include "detection/image/VqIntegralImage.h"

using namespace DetectionUtils;

namespace {

const char* const kPhotos[] = {"grace_hopper.jpg", "solvay_1927.png"};

// The classifier's thresholds come from this image and its compiled data from this image's stride,
// so the members belong together and must not be mixed between photos.
struct Setup {
    std::string label;
    VqIntegralImagePtr image;
    QelPtr<VqIntegralClassifier> classifier;
    boost::shared_ptr<CompiledClassifierData> compiled;
    double featuresPerWindow = 0.0;
    bool ok = false;
};

// The fixed seed and plain remainders of mt19937, whose sequence the standard fixes, give the same
// features on every platform. The window must be at least 4 on each side, or a remainder below
// could be taken by zero.
std::vector<FeatureParams> randomFeatures(int count, IntPoint window, unsigned seed)
{
    std::mt19937 rng(seed);
    std::vector<FeatureParams> out;
    for (int i = 0; i < count; ++i) {
        FeatureParams f;
        f.type = static_cast<int>(rng() % 5);
        const int minW = f.type == 2 ? 3 : 2, minH = f.type == 4 ? 3 : 2;
        // For a window 24 wide and a minimum of 2, w runs from 2 to 23. x then runs from 0 to 24 -
        // w, so the right edge never passes 24.
        const int w = minW + static_cast<int>(rng() % (window.x - minW));
        const int h = minH + static_cast<int>(rng() % (window.y - minH));
        const int x = static_cast<int>(rng() % (window.x - w + 1));
        const int y = static_cast<int>(rng() % (window.y - h + 1));
        f.bounds = IntRect{x, y, x + w, y + h};
        // alpha spans 0.30 to 0.89, and the threshold below -0.25 to 0.245.
        f.alpha = 0.3f + 0.01f * static_cast<float>(rng() % 60);
        f.threshold = (static_cast<float>(rng() % 100) - 50.0f) / 200.0f;
        f.parity = (rng() & 1) ? 1 : -1;
        out.push_back(f);
    }
    return out;
}

// Rejection thresholds from sample windows: after each feature, about 1.5%
// of the windows still going are dropped, so that most windows are rejected
// early and a few run through all features. Answers the mean number of
// features a sample window went through.
double calibrate(VqIntegralClassifier& c, const VqIntegralImage& ii)
{
    const auto& records = (*c.features)[0];
    const int32_t stride = ii.stride();
    const int32_t w = c.winSize.x, h = c.winSize.y;
    struct Window { const int32_t* P; float sigma; float score; bool live; };
    std::vector<Window> windows;
    // Steps of 7 and 5 sample about one position in 35. The strict comparison keeps the window's
    // far corner, at y + h and x + w, inside the table.
    for (int32_t y = 0; y + h < ii.tableHeight(); y += 7)
        for (int32_t x = 0; x + w < ii.tableWidth(); x += 5) {
            VqRestrictedBounds b(c.winSize, CScale(*c.domain, 0), IntPoint(x, y));
            const float var = static_cast<float>(windowVariance(ii, b));
            // Windows of low variance are left out of the sample, so they influence neither the
            // thresholds nor the mean returned.
            if (var >= c.minStdDevSqrd)
                windows.push_back({ii.sums.data() + int64_t(y) * stride + x, std::sqrt(var), 0.0f, true});
        }
    std::vector<float> scores;
    double evaluated = 0.0;
    for (size_t j = 0; j < records.size(); ++j) {
        scores.clear();
        for (Window& win : windows) {
            if (!win.live)
                continue;
            // The score is a running sum over the features so far, and each threshold is compared
            // with that sum, not with a single feature's answer.
            win.score += records[j].classify(win.P, stride, win.sigma);
            scores.push_back(win.score);
        }
        evaluated += static_cast<double>(scores.size());
        float thr = -1.0f;
        if (scores.size() > 20) {
            // 1000 scores give k = 15, so the threshold is the 16th smallest and up to 15 windows
            // fall below it. Under 67 scores k is 0 and only the floor of 0.001 can drop a window.
            // That floor also drops each window whose sum is still zero, which may be more than
            // 1.5%. nth_element reorders scores, which is harmless as they are refilled for the
            // next feature.
            const size_t k = scores.size() * 15 / 1000;
            std::nth_element(scores.begin(), scores.begin() + k, scores.end());
            thr = std::max(scores[k], 1e-3f);
        }
        c.rejectT[j] = thr;
        // Strictly below, so windows equal to the threshold go on.
        for (Window& win : windows)
            if (win.live && win.score < thr)
                win.live = false;
    }
    // evaluated adds up the windows entering each feature: 100 windows of which 50 stop after the
    // first of two features give 150 / 100 = 1.5.
    return windows.empty() ? 0.0 : evaluated / static_cast<double>(windows.size());
}

// Builds the image and classifier once per slot and hands out the same Setup afterwards, since the
// benchmark function may be entered several times.
Setup& setup(int photo, int features)
{
    static std::vector<Setup> setups(8);
    // Photo 1 with 300 features uses slot 1 * 4 + 1 = 5. The slot tells 300 only from other
    // counts, so further counts need slots of their own.
    Setup& s = setups[photo * 4 + (features == 300 ? 1 : 0)];
    if (s.image)
        return s;
    VexluneBench::RgbImage rgb;
    std::string error;
    // Created before the photo is loaded, because a non-null image marks the slot as tried. After
    // a failed load, later calls return at once with ok still false.
    s.image = VqIntegralImage::create();
    if (!VexluneBench::loadRgbImage(std::string(VEXLUNE_TESTDATA_DIR) + "/" + kPhotos[photo], rgb, error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return s;
    }
    s.image->build(AnyImageView(boost::gil::rgb8c_view_t(boost::gil::interleaved_view(
        rgb.width, rgb.height, reinterpret_cast<const boost::gil::rgb8_pixel_t*>(rgb.pixels.data()),
        static_cast<std::ptrdiff_t>(rgb.width) * 3))));

    s.classifier = VqIntegralClassifier::create();
    VqIntegralClassifier& c = *s.classifier;
    c.winSize = IntPoint(24, 24);
    c.domain = CScaleDomainPtr(new CScaleDomain(1.0, 1));
    c.minStdDevSqrd = 16.0;
    c.acceptT = 1000.0f;
    c.logisticFit = DoublePoint(-10.0, 0.1);
    // Both photos get the same features for a given count; what differs is the thresholds
    // calibrate sets.
    const auto params = randomFeatures(features, c.winSize, 42);
    c.features->assign(1, {});
    c.resizeFeatures(features);
    for (int j = 0; j < features; ++j)
        c.compileFeature(j, params[j].alpha, params[j].threshold, params[j].bounds, params[j].type,
                         params[j].parity, 0.0f);
    // Needs the features compiled above and fills rejectT, so it stands between that loop and
    // compileForImage.
    s.featuresPerWindow = calibrate(c, *s.image);
    s.compiled = boost::make_shared<CompiledClassifierData>();
    c.compileForImage(0, s.image->stride(), 0, *s.compiled);
    s.label = std::string(kPhotos[photo]) + " " + std::to_string(rgb.width) + "x" + std::to_string(rgb.height);
    s.ok = true;
    return s;
}

// range(0): photo; range(1): features.
void BM_EvaluateSequence(benchmark::State& state)
{
    // Loading and calibration happen here, outside the timed loop.
    Setup& s = setup(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    if (!s.ok) {
        state.SkipWithError("photo not readable");
        return;
    }
    const VqIntegralClassifier& c = *s.classifier;
    SearchContext ctx;
    ctx.scale = CScale(*c.domain, 0);
    ctx.integralImage = s.image;
    ctx.step = IntPoint(1, 1);
    ctx.acceptCap = c.acceptT;
    ctx.detectorId = DetectorAPI::kMainDetector;
    ctx.compiled = s.compiled;
    // The table has one column more than the photo: a table 513 wide gives 513 - 1 - 24 + 1 = 489
    // window positions.
    const int32_t cols = s.image->tableWidth() - 1 - c.winSize.x + 1;
    const int32_t rows = s.image->tableHeight() - 1 - c.winSize.y + 1;
    std::vector<EvaluateSequenceHit> hits;
    size_t reported = 0;
    for (auto _ : state) {
        // clear keeps the capacity, so later iterations rarely pay for growing the vector.
        hits.clear();
        // Each row is cut into runs of at most kMaxSequenceWindows; the last run takes the cols -
        // x positions left over.
        for (int32_t y = 0; y < rows; ++y)
            for (int32_t x = 0; x < cols; x += kMaxSequenceWindows)
                EvaluateSequence(c, IntPoint(x, y), std::min(kMaxSequenceWindows, cols - x), ctx, hits);
        reported = hits.size();
        benchmark::DoNotOptimize(hits.data());
    }
    state.SetLabel(s.label);
    // The product is taken as double, so a large photo cannot overflow an int.
    state.counters["windows_per_s"] =
        benchmark::Counter(double(cols) * rows, benchmark::Counter::kIsIterationInvariantRate);
    state.counters["reported"] = static_cast<double>(reported);
    // Comes from the calibration sample, not from counting in the timed loop.
    state.counters["features_per_window"] = s.featuresPerWindow;
}

BENCHMARK(BM_EvaluateSequence)
    ->ArgsProduct({{0, 1}, {300}})
    ->ArgNames({"photo", "features"})
    ->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
