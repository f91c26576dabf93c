/*
 * Tests a model from its shared settings down to single records, and each failed test ends in
 * refuse, which throws. validateDetectorData settles the sampling function and its scale domain
 * first, then the hit analyzer, then the classifiers, because the later tests compute with the
 * scales and context margins accepted earlier. The window and feature-count checks serve both this
 * pass and callers that hold only raw numbers.
 */
#include "detection/model/ModelValidation.h"

#include <cmath>

#include "detection/base/EngineMath.h"
#include "detection/cascade/CornerPatterns.h"
#include "detection/model/DetectorData.h"

namespace DetectionUtils {

namespace {

// Being noreturn, it lets a null test stand directly before the dereference it protects, as with
// the scale domain and the feature list below.
[[noreturn]] void refuse(const std::string& what)
{
    throw ModelValidationError("invalid model: " + what);
}

bool finite(double v) { return std::isfinite(v); }
bool finite(const DoublePoint& p) { return std::isfinite(p.x) && std::isfinite(p.y); }

// A record of a classifier's feature list; its name ("NAME feature J at
// scale S") is made only for a refusal.
void checkRecord(const VqIntegralFeature& f, const IntPoint& window, const std::string& name, size_t feature,
                 size_t scale)
{
    const auto where = [&] {
        return name + " feature " + std::to_string(feature) + " at scale " + std::to_string(scale);
    };
    // Has to come first, since rows and cols bound the loops that index the record's own arrays.
    if (f.rows < 2 || f.rows > 6 || f.cols < 2 || f.cols > 6)
        refuse(where() + ": corner grid outside 2..6");
    if (std::isnan(f.alpha) || std::isnan(f.threshold))
        refuse(where() + ": weight or threshold not a number");
    for (int32_t r = 0; r < f.rows; ++r) {
        const int32_t p = f.rowPattern[r];
        // The range test precedes the table lookup, which uses p as its index.
        if (p < 0 || p >= kCornerPatternCount)
            refuse(where() + ": row pattern outside 0..21");
        if (kCornerPatternTable[p].count != f.cols)
            refuse(where() + ": row pattern does not match the corner columns");
        // The upper limit is inclusive, as it is for columns: in a window 24 high a corner at row
        // 24 passes and one at 25 is refused.
        if (f.rowY[r] < 0 || f.rowY[r] > window.y)
            refuse(where() + ": corner row outside the window");
    }
    if (f.x0 < 0 || f.x0 > window.x)
        refuse(where() + ": corner column outside the window");
    for (int32_t k = 0; k + 1 < f.cols; ++k) {
        // Offsets count from x0, not from the previous corner, and cols - 1 of them are used. With
        // cols 3, x0 4 and offsets 5 and 20, the corners lie at 4, 9 and 24. The sum is 64-bit so
        // that a large offset cannot wrap back into range.
        const int64_t x = int64_t(f.x0) + f.colOffsets[k];
        if (x < 0 || x > window.x)
            refuse(where() + ": corner column outside the window");
    }
}

void checkClassifier(const VqIntegralClassifier& c, const std::string& name)
{
    checkWindowSize(c.winSize, (name + " window").c_str());
    if (std::isnan(c.minStdDevSqrd))
        refuse(name + ": minStdDevSqrd not a number");
    if (std::isnan(c.acceptT) || std::isnan(c.objectT))
        refuse(name + ": acceptT or objectT not a number");
    if (!finite(c.samplingStepAdjustment) || !finite(c.logisticFit) || !finite(c.outputTranslation) ||
        !finite(c.outputZoom))
        refuse(name + ": a search setting is not finite");
    if (!c.domain)
        refuse(name + ": no scale domain");
    const CScaleDomain& domain = *c.domain;
    if (!c.features)
        refuse(name + ": no feature list");
    const auto& lists = *c.features;
    // The number of rejection thresholds sets the feature count: the list of each scale must have
    // exactly this length.
    const size_t n = c.rejectT.size();
    if (n > static_cast<size_t>(kMaxModelFeatures))
        refuse(name + ": more than 100000 features");
    for (float r : c.rejectT)
        if (std::isnan(r))
            refuse(name + ": rejection threshold not a number");
    if (lists.size() != domain.scales.size())
        refuse(name + ": feature lists do not match the scales");
    // Bounds the product as well as the count: 10000 features pass over 80 scales (800000 records)
    // but not over 81.
    checkFeatureCount(n, lists.size());
    for (size_t s = 0; s < lists.size(); ++s) {
        if (lists[s].size() != n)
            refuse(name + ": feature count differs between scales");
        const double sc = domain.scales[s];
        // Records are tested against the window at their own scale: a side of 24 at scale 1.25
        // allows corners up to 30.
        const IntPoint window(roundHalfAway(c.winSize.x * sc), roundHalfAway(c.winSize.y * sc));
        for (size_t j = 0; j < n; ++j)
            checkRecord(lists[s][j], window, name, j, s);
    }

    const CSkinToneAnalyzer& skin = c.skinToneAnalyzer;
    // Discarding every sample is accepted; with no samples, only 0 passes.
    if (skin.numToDiscard < 0 || static_cast<size_t>(skin.numToDiscard) > skin.samples.size())
        refuse(name + ": skin-tone numToDiscard outside 0..sample count");
    for (const CSkinToneSample& sample : skin.samples) {
        if (sample.logLikelihood.empty())
            refuse(name + ": skin-tone sample without a table");
        // Unlike a corner, a sample point must stay below the window size: 0..23 for a side of 24.
        if (sample.p.x < 0 || sample.p.y < 0 || sample.p.x >= skin.window.x || sample.p.y >= skin.window.y)
            refuse(name + ": skin-tone sample outside the window");
    }
}

} // namespace

void checkWindowSize(const IntPoint& size, const char* what)
{
    if (size.x < 1 || size.y < 1 || size.x > kMaxModelWindow || size.y > kMaxModelWindow)
        refuse(std::string(what) + " outside 1..4096");
}

void checkScaleDomainSettings(uint32_t numScales, double scaleStep)
{
    if (numScales == 0 || numScales > static_cast<uint32_t>(kMaxModelScales))
        refuse("numScales outside 1..1000");
    // Zero is refused along with negative steps.
    if (!std::isfinite(scaleStep) || !(scaleStep > 0.0))
        refuse("scaleStep not a finite number above 0");
}

void checkFeatureCount(std::size_t features, std::size_t scales)
{
    if (features > static_cast<size_t>(kMaxModelFeatures))
        refuse("more than 100000 features");
    if (static_cast<int64_t>(features) * static_cast<int64_t>(scales) > kMaxCompiledRecords)
        refuse("more than " + std::to_string(kMaxCompiledRecords) + " compiled features");
}

void validateDetectorData(const DetectorData& d)
{
    if (!d.samplingFn)
        refuse("no sampling function");
    const CSamplingFn& fn = *d.samplingFn;
    if (d.samplingFnType != fn.type())
        refuse("sampling function type");
    checkWindowSize(fn.window, "detector window");
    if (!fn.domain)
        refuse("no scale domain");
    const CScaleDomain& domain = *fn.domain;
    // The stored count and the length of the scale list must agree, so either can serve as a loop
    // bound.
    if (domain.numScales < 1 || domain.numScales > kMaxModelScales ||
        domain.scales.size() != static_cast<size_t>(domain.numScales))
        refuse("numScales outside 1..1000");
    if (!std::isfinite(domain.scaleStep) || !(domain.scaleStep > 0.0))
        refuse("scaleStep not a finite number above 0");
    // The distribution has one entry more than there are scales: 49 scales need 50.
    if (fn.distribution.size() != domain.scales.size() + 1)
        refuse("scale distribution");
    if (fn.type() == CSamplingFn::kFixed && !finite(fn.fixedStep()))
        refuse("normalizedStep not finite");

    const CHitAnalyzer& h = d.hitAnalyzer;
    if (h.numRotSteps > kMaxAnalyzerSteps || h.numScaleSteps > kMaxAnalyzerSteps)
        refuse("rotation or scale steps above 100");
    if (!finite(h.rotAngle) || !finite(h.scaleStep))
        refuse("hit analyzer angle or scale step not finite");
    // Widened before abs because the magnitude of the lowest 32-bit integer does not fit in 32
    // bits.
    if (std::abs(int64_t(h.rotContext.x)) > kMaxRotContext || std::abs(int64_t(h.rotContext.y)) > kMaxRotContext)
        refuse("hit analyzer context outside -512..512");

    if (!d.classifiers[0])
        refuse("no main classifier");
    // The second classifier and its mirror come as a pair: both or neither.
    if (bool(d.classifiers[1]) != bool(d.classifiers[2]))
        refuse("second classifier without its mirror");
    const char* names[3] = {"main classifier", "second classifier", "mirrored classifier"};
    for (int i = 0; i < 3; ++i) {
        if (!d.classifiers[i])
            continue;
        const VqIntegralClassifier& c = *d.classifiers[i];
        // Compares the pointers, so a separate domain object holding equal values is refused too.
        if (c.domain != fn.domain)
            refuse(std::string(names[i]) + ": not compiled for the model's scales");
        checkClassifier(c, names[i]);
        // The margin is added on both sides with its sign dropped: width 24 with context 5 or -5
        // gives 34. A 1024 by 1024 window without context is exactly at the limit and passes.
        const int64_t patchW = int64_t(c.winSize.x) + 2 * std::abs(int64_t(h.rotContext.x));
        const int64_t patchH = int64_t(c.winSize.y) + 2 * std::abs(int64_t(h.rotContext.y));
        if (patchW * patchH > kMaxRefinementPatchPixels)
            refuse(std::string(names[i]) + ": refinement patch (window and context) over 1 Mpx");
        // The scale search sizes its windows by rounding up.
        for (double s : domain.scales)
            if (!std::isfinite(s) || c.winSize.x * s > kMaxScaledWindow || c.winSize.y * s > kMaxScaledWindow)
                refuse(std::string(names[i]) + ": window too large at a scale");
    }
    // Optional, and checked against its own scale domain rather than the detector's.
    if (d.expressionAnalyzer.eyesOpenClassifier)
        checkClassifier(*d.expressionAnalyzer.eyesOpenClassifier, "eyes-open classifier");
}

} // namespace DetectionUtils
