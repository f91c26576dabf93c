// The compiled cascades against OpenCV's own stage rules on the same windows
// of a photo at scale 1.0, and the single-window evaluator against the row
// evaluator on the same model.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "MORVFoundation/public/ImageBGRA32.h"
#include "MORVImageEncoding/source/ImageEncoding.h"
#include "OpenCvReferenceEvaluator.h"
#include "detection/cascade/CScaleDomain.h"
#include "detection/cascade/EvaluateSequence.h"
#include "detection/cascade/SearchContext.h"
#include "detection/cascade/VqIntegralClassifier.h"
#include "detection/image/VqIntegralImage.h"
#include "models/compiler/CascadePlan.h"
#include "models/compiler/ModelBuilder.h"

using namespace VexluneModels;
using namespace VexluneModelsTest;
using namespace DetectionUtils;

namespace {

std::string cascadeFile(const std::string& name) { return std::string(VEXLUNE_HAARCASCADE_DIR) + "/" + name; }

// The Solvay photograph (greyscale, faces of 37 to 45 pixels) halved by 2 x 2
// averages, so that its faces are about the size of the cascades' windows.
std::vector<uint8_t> halvedSolvay(int& width, int& height)
{
    std::string path = std::string(VEXLUNE_TESTDATA_DIR) + "/solvay_1927.png";
    std::ifstream in(path, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    MORV::ImageEncoding::RegisterCodecs();
    MORV::ImageBGRA32 image;
    EXPECT_EQ(MORV::ImageEncoding::Decode(image, bytes.data(), static_cast<int32_t>(bytes.size()), 0, nullptr), 0);
    width = image.GetWidth() / 2;
    height = image.GetHeight() / 2;
    std::vector<uint8_t> grey(static_cast<size_t>(width) * height);
    auto at = [&](int x, int y) {
        const uint8_t* row = image.GetRow(image.IsBottomUp() ? image.GetHeight() - 1 - y : y);
        return static_cast<int>(row[4 * x + 1]);
    };
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            grey[static_cast<size_t>(y) * width + x] = static_cast<uint8_t>(
                (at(2 * x, 2 * y) + at(2 * x + 1, 2 * y) + at(2 * x, 2 * y + 1) + at(2 * x + 1, 2 * y + 1) + 2) / 4);
    return grey;
}

struct Photo {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> grey;
    VqIntegralImagePtr integral;
};

const Photo& photo()
{
    static Photo p = [] {
        Photo q;
        q.grey = halvedSolvay(q.width, q.height);
        auto view = boost::gil::interleaved_view(q.width, q.height,
                                                 reinterpret_cast<const boost::gil::gray8_pixel_t*>(q.grey.data()),
                                                 q.width);
        q.integral = VqIntegralImagePtr(new VqIntegralImage(boost::gil::gray8c_view_t(view)));
        return q;
    }();
    return p;
}

// A compiled classifier of the cascade at the single scale 1.0.
struct CompiledCascade {
    OpenCvCascade cascade;
    CascadePlan plan;
    VqIntegralClassifierPtr classifier;
};

CompiledCascade compileAtScaleOne(const std::string& file)
{
    CompiledCascade c;
    c.cascade = readOpenCvCascade(cascadeFile(file));
    c.plan = planCascade(c.cascade);
    CScaleDomainPtr domain(new CScaleDomain(1.1, 1));
    ClassifierSettings settings;
    settings.level = c.plan.lowestFinal;
    c.classifier = buildClassifier(c.plan, settings, domain);
    compileClassifierFeatures(*c.classifier);
    return c;
}

// Every window position at scale 1.0, one row evaluator call per window so
// that the neighbour rule does not hide live windows.
std::vector<bool> rowEvaluatorAccepts(const VqIntegralClassifier& cls, const Photo& p)
{
    SearchContext ctx;
    ctx.scale = CScale(*cls.domain, 0);
    ctx.integralImage = p.integral;
    ctx.step = IntPoint(1, 1);
    ctx.acceptCap = cls.acceptT;
    ctx.detectorId = DetectorAPI::kMainDetector;
    ctx.compiled = boost::shared_ptr<CompiledClassifierData>(new CompiledClassifierData());
    cls.compileForImage(0, p.integral->stride(), 0, *ctx.compiled);
    const int nx = p.width - cls.winSize.x + 1, ny = p.height - cls.winSize.y + 1;
    std::vector<bool> out(static_cast<size_t>(nx) * ny);
    std::vector<EvaluateSequenceHit> hits;
    for (int y = 0; y < ny; ++y)
        for (int x = 0; x < nx; ++x) {
            hits.clear();
            EvaluateSequence(cls, IntPoint(x, y), 1, ctx, hits);
            out[static_cast<size_t>(y) * nx + x] = !hits.empty();
        }
    return out;
}

std::vector<bool> referenceAccepts(const OpenCvCascade& cascade, const Photo& p, SigmaWindow sigma)
{
    IntegralTables t{p.integral->sums.data(), p.integral->squares.data(), p.integral->stride()};
    const int nx = p.width - cascade.width + 1, ny = p.height - cascade.height + 1;
    std::vector<bool> out(static_cast<size_t>(nx) * ny);
    for (int y = 0; y < ny; ++y)
        for (int x = 0; x < nx; ++x)
            out[static_cast<size_t>(y) * nx + x] = openCvAccepts(cascade, t, x, y, sigma);
    return out;
}

struct Agreement {
    int reference = 0, ours = 0, both = 0;
};

Agreement compare(const std::vector<bool>& reference, const std::vector<bool>& ours)
{
    Agreement a;
    for (size_t i = 0; i < reference.size(); ++i) {
        a.reference += reference[i];
        a.ours += ours[i];
        a.both += reference[i] && ours[i];
    }
    return a;
}

} // namespace

TEST(CascadeAgreement, CompiledCascadesKeepOpenCvsStageTests)
{
    struct Case {
        const char* file;
        int minimumWindows;
        bool openCvRules;  // enough windows for a share to mean something
    };
    const Case cases[] = {
        {"haarcascade_frontalface_default.xml", 50, true},
        {"haarcascade_frontalface_alt.xml", 50, true},
        {"haarcascade_profileface.xml", 10, false},
    };
    for (const Case& k : cases) {
        const char* file = k.file;
        SCOPED_TRACE(file);
        const CompiledCascade c = compileAtScaleOne(file);
        const std::vector<bool> ours = rowEvaluatorAccepts(*c.classifier, photo());

        // With the standard deviation over the whole window, as the engine
        // takes it, the per-stage maths agree window for window (up to ties
        // and the quantised weights).
        Agreement full = compare(referenceAccepts(c.cascade, photo(), SigmaWindow::Full), ours);
        std::printf("%s, full-window sigma: reference %d, ours %d, both %d\n", file, full.reference, full.ours,
                    full.both);
        EXPECT_GT(full.reference, k.minimumWindows);
        EXPECT_LE(full.reference - full.both, 1 + full.reference / 200);
        EXPECT_LE(full.ours - full.both, 1 + full.reference / 200);

        if (!k.openCvRules)
            continue;
        // OpenCV's own inner-window normalisation differs by that standard
        // deviation only: about a tenth of the windows change sides.
        Agreement inner = compare(referenceAccepts(c.cascade, photo(), SigmaWindow::Inner), ours);
        std::printf("%s, OpenCV's rules: reference %d, ours %d, both %d\n", file, inner.reference, inner.ours,
                    inner.both);
        EXPECT_GE(inner.both, inner.reference * 8 / 10);
        EXPECT_LE(inner.ours - inner.both, inner.reference * 2 / 10);
    }
}

TEST(CascadeAgreement, SingleWindowEvaluatorAcceptsWhatTheRowEvaluatorKeeps)
{
    const CompiledCascade c = compileAtScaleOne("haarcascade_frontalface_default.xml");
    const VqIntegralClassifier& cls = *c.classifier;
    const Photo& p = photo();
    const std::vector<bool> rows = rowEvaluatorAccepts(cls, p);
    const CScale scale(*cls.domain, 0);
    const int nx = p.width - cls.winSize.x + 1, ny = p.height - cls.winSize.y + 1;
    int accepted = 0, mismatches = 0;
    for (int y = 0; y < ny; ++y)
        for (int x = 0; x < nx; ++x) {
            float confidence = 0.0f;
            bool single = cls.evaluate(*p.integral, VqRestrictedBounds(cls.winSize, scale, IntPoint(x, y)), confidence);
            bool row = rows[static_cast<size_t>(y) * nx + x];
            accepted += row;
            mismatches += single != row;
        }
    std::printf("row evaluator %d windows, mismatches %d\n", accepted, mismatches);
    EXPECT_GT(accepted, 50);
    // The single-window evaluator computes the variance in double precision;
    // a window on the variance bound may fall either way.
    EXPECT_LE(mismatches, 1);
}
