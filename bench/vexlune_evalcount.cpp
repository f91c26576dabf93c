// vexlune-evalcount [--model PATH] IMAGE...
// How much work the window search of a model does on photos: the window
// positions of the main scan (every classifier, every scale, the model's
// sampling steps), those that pass the variance bound, and per position the
// records a record-by-record evaluation goes through against those the
// planned walk of the row evaluator evaluates (its weight-0 tests and the
// mirror blocks taken as a known result are not counted; a mirror block of a
// tied window is). Each window is walked on its own by the row evaluator's
// rules, so the counts are exact; the scale focus and refinement are not
// included. MB: the compiled data of the scales searched for the image's
// width (what a detector keeps per width), against the same data with
// offsets for every record (the former layout).
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include <boost/gil.hpp>

#include "BenchImage.h"
#include "MORVFoundation/public/UTF8String.h"
#include "MORVThreading/ThreadPoolManagement.h"
#include "commandline/ToolCommandLine.h"
#include "detection/cascade/CompiledClassifierData.h"
#include "detection/detector/DetectionMgr.h"
#include "detection/base/EngineMath.h"
#include "detection/detector/FaceDetector.h"
#include "detection/cascade/VqIntegralFeature.h"
#include "detection/image/VqIntegralImage.h"

using namespace DetectionUtils;

namespace {

struct Counts {
    int64_t positions = 0;
    int64_t windows = 0;        // past the variance bound
    int64_t recordByRecord = 0; // records evaluated one by one
    int64_t planned = 0;        // records the planned walk evaluates
    int64_t tests = 0;          // rejection tests without evaluation
    int64_t tiedBlocks = 0;     // mirror blocks evaluated record by record
    int64_t blocks = 0;         // mirror blocks reached
    int64_t compiledBytes = 0;  // the compiled data of the scales searched
    int64_t fullBytes = 0;      // the same with offsets for every record
};

// One window by the row evaluator's rules, record by record and by the
// planned steps at the same time (both reach the same records and scores).
void walkWindow(const VqIntegralClassifier& c, const CompiledClassifierData& data, const int32_t* start,
                int32_t stride, float sigma, float acceptCap, Counts& counts)
{
    const auto& records = (*c.features)[static_cast<size_t>(data.scaleIndex)];
    const size_t n = std::min(records.size(), c.rejectT.size());
    float score = 0.0f, stageScore = 0.0f;
    bool tied = false;
    // Evaluates record j; false when the window is dropped there.
    auto record = [&](size_t j, bool watchTies, bool counted) {
        const int32_t value = records[j].sum(start, stride);
        const float v = static_cast<float>(value);
        const float bound = records[j].threshold * sigma;
        const bool fired = v > bound;
        if (watchTies && ((!fired && !(v < bound)) || value == INT32_MIN))
            tied = true;
        ++counts.recordByRecord;
        counts.planned += counted ? 1 : 0;
        const float reject = c.rejectT[j];
        const float thr = reject > acceptCap ? acceptCap : reject;
        if (fired)
            score += records[j].alpha;
        else if (thr > 0.0f && thr > score)
            return false;
        return true;
    };
    if (data.steps.empty()) {
        for (size_t j = 0; j < n; ++j)
            if (!record(j, false, true))
                return;
        return;
    }
    for (const EvaluationStep& step : data.steps) {
        const size_t b = static_cast<size_t>(step.begin), e = static_cast<size_t>(step.end);
        if (step.kind == EvaluationStep::kMirror) {
            ++counts.blocks;
            if (tied) {
                ++counts.tiedBlocks;
                for (size_t j = b; j < e; ++j)
                    record(j, false, true);
            } else {
                counts.recordByRecord += static_cast<int64_t>(e - b);
                score = stageScore + step.weightSum;
            }
            continue;
        }
        if (step.stageStart) {
            stageScore = score;
            tied = false;
        }
        for (size_t j = b; j < e; ++j) {
            const bool testOnly = step.kind == EvaluationStep::kTestOnly;
            counts.tests += testOnly ? 1 : 0;
            if (!record(j, step.watchTies, !testOnly))
                return;
        }
    }
}

void countImage(const CImageSearch& search, const VqIntegralImage& image, Counts& counts)
{
    const int32_t stride = image.stride();
    const CScaleDomain& domain = *search.samplingFn->domain;
    for (int32_t k = static_cast<int32_t>(domain.scales.size()) - 1; k >= 0; --k) {
        const CScale scale(domain, k);
        const IntPoint step = search.samplingFn->step(scale);
        for (size_t ci = 0; ci < search.classifiers.size(); ++ci) {
            const VqIntegralClassifier& c = *search.classifiers[ci];
            const IntPoint win = scale.scaleCeil(c.winSize);
            const IntPoint extent = minus(search.samplingFn->imageSize, win);
            if (extent.x < 0 || extent.y < 0)
                break;
            const int32_t sx = std::max(1, roundHalfAway(step.x * c.samplingStepAdjustment.x));
            const int32_t sy = std::max(1, roundHalfAway(step.y * c.samplingStepAdjustment.y));
            CompiledClassifierData data;
            c.compileForImage(k, stride, static_cast<int32_t>(ci), data);
            counts.compiledBytes += static_cast<int64_t>(data.types.capacity() * sizeof(int32_t) +
                                                         data.offsets.capacity() * sizeof(int32_t) +
                                                         data.steps.capacity() * sizeof(EvaluationStep));
            int64_t corners = 0;
            for (const VqIntegralFeature& f : (*c.features)[static_cast<size_t>(k)])
                corners += int64_t(f.rows) * f.cols;
            const int64_t records = static_cast<int64_t>(data.types.size());
            counts.fullBytes += 4 * records + 4 * std::max<int64_t>(8 * records, corners);
            const int32_t w = roundHalfAway(c.winSize.x * scale.value());
            const int32_t h = roundHalfAway(c.winSize.y * scale.value());
            const float inv = 1.0f / static_cast<float>(w * h);
            const int64_t hs = int64_t(h) * stride;
            const int32_t* sums = image.sums.data();
            const double* squares = image.squares.data();
            for (int32_t y = 0; y <= extent.y; y += sy) {
                for (int32_t x = 0; x <= extent.x; x += sx) {
                    ++counts.positions;
                    const int64_t P = int64_t(y) * stride + x;
                    const uint32_t S = static_cast<uint32_t>(
                        wrapAdd(wrapSub(wrapSub(sums[P + hs + w], sums[P + w]), sums[P + hs]), sums[P]));
                    const double Q = ((squares[P] - squares[P + w]) - squares[P + hs]) + squares[P + hs + w];
                    const float mean = static_cast<float>(S) * inv;
                    const float var = static_cast<float>(Q * static_cast<double>(inv) - static_cast<double>(mean * mean));
                    if (!(static_cast<double>(var) >= c.minStdDevSqrd))
                        continue;
                    ++counts.windows;
                    walkWindow(c, data, sums + P, stride, std::sqrt(var), c.acceptT, counts);
                }
            }
        }
    }
}

const char kDescription[] =
    "The work of a model's window search on photos: window positions of the main scan, those past\n"
    "the variance bound, the records evaluated a position record by record and by the planned\n"
    "walk, rejection tests, tied mirror blocks, and the compiled data of the scales searched (MB)\n"
    "against the same with offsets for every record (MB full).\n";

} // namespace

int main(int argc, char** argv)
{
    std::string model = std::string(VEXLUNE_MODULE_DIR) + "/Detector1.bin";
    std::vector<std::string> images;
    VexluneCommandLine::ToolCommandLine app(kDescription, "vexlune-evalcount");
    app.add_option("IMAGE", images, "photos (BMP, JPEG, PNG)")->required()->type_name("");
    app.add_option("--model", model, "the detector model file (default: Detector1.bin beside the module)")
        ->type_name("PATH");
    if (const int done = app.ParseOrAnswer(argc, argv); done >= 0)
        return done;
    MORVThreading::ThreadPoolManagement::AttachToPool(0);
    boost::shared_ptr<DetectorAPI::FaceDetector> detector;
    const char16_t* wide = nullptr;
    MORV::UTF8String utf8(model.c_str());
    if (utf8.GetUTF16(wide) != 0 || !wide || DetectorAPI::MakeFaceDetector(std::u16string(wide), true, &detector) != 0) {
        std::fprintf(stderr, "vexlune-evalcount: %s: the model cannot be loaded\n", model.c_str());
        return 1;
    }
    CImageSearch& search = detector->manager().detector()->listSearch.imageSearch;
    Counts total;
    std::printf("%-24s %12s %12s %10s %10s %8s %8s %9s %9s\n", "image", "positions", "windows", "rec/pos",
                "plan/pos", "tests", "tied", "MB", "MB full");
    for (const std::string& path : images) {
        VexluneBench::RgbImage rgb;
        std::string error;
        if (!VexluneBench::loadRgbImage(path, rgb, error)) {
            std::fprintf(stderr, "vexlune-evalcount: %s\n", error.c_str());
            return 1;
        }
        auto view = boost::gil::interleaved_view(rgb.width, rgb.height,
                                                 reinterpret_cast<const boost::gil::rgb8_pixel_t*>(rgb.pixels.data()),
                                                 static_cast<std::ptrdiff_t>(rgb.width) * 3);
        VqIntegralImagePtr image = VqIntegralImage::create();
        image->build(AnyImageView(boost::gil::rgb8c_view_t(view)));
        search.samplingFn->setImageSize(IntPoint(rgb.width, rgb.height));
        Counts counts;
        countImage(search, *image, counts);
        const double p = static_cast<double>(std::max<int64_t>(1, counts.positions));
        std::printf("%-24s %12lld %12lld %10.2f %10.2f %8.2f %8lld %9.2f %9.2f\n",
                    path.substr(path.find_last_of('/') + 1).c_str(), static_cast<long long>(counts.positions),
                    static_cast<long long>(counts.windows), counts.recordByRecord / p, counts.planned / p,
                    counts.tests / p, static_cast<long long>(counts.tiedBlocks), counts.compiledBytes / 1e6,
                    counts.fullBytes / 1e6);
        total.positions += counts.positions;
        total.windows += counts.windows;
        total.recordByRecord += counts.recordByRecord;
        total.planned += counts.planned;
        total.tests += counts.tests;
        total.tiedBlocks += counts.tiedBlocks;
        total.blocks += counts.blocks;
    }
    const double p = static_cast<double>(std::max<int64_t>(1, total.positions));
    std::printf("%-24s %12lld %12lld %10.2f %10.2f %8.2f %8lld of %lld blocks\n", "total",
                static_cast<long long>(total.positions), static_cast<long long>(total.windows),
                total.recordByRecord / p, total.planned / p, total.tests / p,
                static_cast<long long>(total.tiedBlocks), static_cast<long long>(total.blocks));
    detector.reset();
    MORVThreading::ThreadPoolManagement::RemoveFromPool();
    return 0;
}
