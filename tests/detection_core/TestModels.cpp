/*
 * Builds complete detector models in memory, without a model file, and passes them through the
 * model writer and reader. A model starts with its sampling function and scale domain, because the
 * classifiers are compiled against that same domain. Each classifier is filled from a plain
 * specification, and its features are then compiled one by one. Random features come from a seeded
 * generator, so a test sees the same model on each run.
 */
#include "TestModels.h"

#include <random>
#include <sstream>

#include <boost/make_shared.hpp>

#include "detection/cascade/CAdaptiveSamplingFn.h"
#include "detection/cascade/CFixedSamplingFn.h"
#include "detection/model/ModelReader.h"
#include "models/writers/ModelWriter.h"

using namespace DetectionUtils;

namespace DetectionTest {

FeatureParams feature(float alpha, float threshold, int parity, IntRect bounds, int shape, float rejectT)
{
    FeatureParams f;
    f.alpha = alpha;
    f.threshold = threshold;
    f.parity = parity;
    f.bounds = bounds;
    f.type = shape;
    f.rejectT = rejectT;
    return f;
}

std::vector<FeatureParams> syntheticFeatures(int count, IntPoint window, unsigned seed)
{
    // The standard fixes the output of mt19937 for a given seed. Using it with % avoids the
    // library distributions, whose results differ between implementations. An added or reordered
    // draw changes the features that follow.
    std::mt19937 rng(seed);
    std::vector<FeatureParams> out;
    float cumulative = 0.0f;
    for (int i = 0; i < count; ++i) {
        const int shape = static_cast<int>(rng() % 5);
        // The smallest size depends on the shape: shape 2 needs a width of 3, shapes 0 and 3 a
        // width of 2. The next line does the same for heights with shapes 4, 1 and 3.
        const int minW = (shape == 2) ? 3 : (shape == 0 || shape == 3) ? 2 : 1;
        const int minH = (shape == 4) ? 3 : (shape == 1 || shape == 3) ? 2 : 1;
        // For a 24 pixel window the width is at most 3 + 11 = 14. The window must be at least 3
        // pixels on each side, or the remainders here and below could be taken by zero.
        const int w = minW + static_cast<int>(rng() % (window.x / 2));
        const int h = minH + static_cast<int>(rng() % (window.y / 2));
        // The + 1 lets the box touch the far edge: with w = 14 in a 24 pixel window, x runs from 0
        // to 10 and x + w never exceeds 24.
        const int x = static_cast<int>(rng() % (window.x - w + 1));
        const int y = static_cast<int>(rng() % (window.y - h + 1));
        const float alpha = 0.2f + 0.01f * static_cast<float>(rng() % 50);
        // Gives thresholds from -0.25 to 0.2475, on both sides of zero.
        const float threshold = (static_cast<float>(rng() % 200) - 100.0f) / 400.0f;
        // Alpha is positive, so the rejection threshold rises with each feature. A first alpha of
        // 0.2 gives 0.07 - 1 = -0.93.
        cumulative += alpha * 0.35f;
        out.push_back(feature(alpha, threshold, (rng() & 1) ? 1 : -1, IntRect{x, y, x + w, y + h}, shape,
                              cumulative - 1.0f));
    }
    return out;
}

namespace {

// The domain must be set and hold its scales before the call, since the feature lists are sized
// from it.
void fillClassifier(VqIntegralClassifier& c, const ClassifierSpec& s, const CScaleDomainPtr& domain)
{
    c.winSize = s.winSize;
    c.minStdDevSqrd = s.minStdDevSqrd;
    c.acceptT = s.acceptT;
    c.objectT = s.objectT;
    c.logisticFit = s.logisticFit;
    c.samplingStepAdjustment = s.samplingStepAdjustment;
    c.outputZoom = s.outputZoom;
    c.outputTranslation = s.outputTranslation;
    // Stays 0 without samples, because an analyzer that discards more values than it has samples
    // is not usable.
    c.skinToneAnalyzer.numToDiscard = s.skinSamples > 0 ? 1 : 0;
    c.skinToneAnalyzer.offset = 0.25;
    c.skinToneAnalyzer.weight = 1.5;
    c.skinToneAnalyzer.window = s.winSize;
    for (int i = 0; i < s.skinSamples; ++i) {
        CSkinToneSample sample;
        // Places samples at (0, 1), (1, 3), (2, 5) and so on. They have to lie inside the window,
        // so one of 24 x 24 has room for 12.
        sample.p = IntPoint(i, 2 * i + 1);
        sample.mean = DoublePoint(0.4, 0.3);
        sample.std = DoublePoint(0.05, 0.04);
        sample.step = 0.5f;
        sample.logLikelihood = {-1.0f, -2.0f, -3.5f};
        c.skinToneAnalyzer.samples.push_back(sample);
    }
    c.domain = domain;
    c.featureParams = s.features;
    // The order matters: first one empty list per scale, then room for the features, then
    // compileFeature fills each slot by index.
    c.features->assign(domain->scales.size(), VqIntegralClassifier::FeatureList());
    c.resizeFeatures(static_cast<int32_t>(s.features.size()));
    for (size_t j = 0; j < s.features.size(); ++j) {
        const FeatureParams& f = s.features[j];
        // The argument order differs from the order in FeatureParams. Type and parity are both
        // integers, so swapping them would compile without complaint.
        c.compileFeature(static_cast<int32_t>(j), f.alpha, f.threshold, f.bounds, f.type, f.parity, f.rejectT);
    }
}

} // namespace

// The sampling type must be one that makeSamplingFn knows; for others it returns null, and the
// pointer is used below.
std::unique_ptr<DetectorData> makeModel(const ModelSpec& spec)
{
    auto d = std::make_unique<DetectorData>();
    d->name = spec.name;
    d->preferredImageSize = IntPoint(640, 480);
    d->doScaleFocus = true;
    d->samplingFnType = spec.samplingFnType;
    d->samplingFn = makeSamplingFn(spec.samplingFnType, spec.winSize);
    // static_cast does not check the type at run time, so the kind is tested first.
    if (spec.samplingFnType == CSamplingFn::kFixed)
        static_cast<CFixedSamplingFn&>(*d->samplingFn).fixedStepValue = DoublePoint(1.5, 2.5);
    if (spec.samplingFnType == CSamplingFn::kAdaptive)
        static_cast<CAdaptiveSamplingFn&>(*d->samplingFn).divisorValues = IntPoint(40, 30);
    d->samplingFn->domain = CScaleDomainPtr(new CScaleDomain(spec.scaleStep, spec.numScales));
    // Comes after the step values are set, because counting the positions depends on them.
    d->samplingFn->computeScaleDistribution(d->samplingFn->domain);
    d->hitAnalyzer.rotContext = IntPoint(6, 7);
    d->hitAnalyzer.rotAngle = 0.125;
    d->hitAnalyzer.scaleStep = 0.05;
    d->hitAnalyzer.numScaleSteps = 2;
    d->hitAnalyzer.numRotSteps = 3;
    // A window of (0, 0), the default, means a model without an eye classifier.
    if (spec.eyeWindow.x != 0 || spec.eyeWindow.y != 0) {
        d->expressionAnalyzer.eyeClassifierWinSize = spec.eyeWindow;
        d->expressionAnalyzer.eyesOpenClassifier = VqIntegralClassifier::create();
        ClassifierSpec eye;
        eye.winSize = spec.eyeWindow;
        // The feature's box reaches to (4, 2), so the eye window must be at least that large.
        eye.features = {feature(0.5f, 0.1f, 1, IntRect{0, 0, 4, 2}, 0, -1.0f)};
        eye.skinSamples = 0;
        // The eye classifier gets a domain of its own with the single scale 1.0, not the model's.
        fillClassifier(*d->expressionAnalyzer.eyesOpenClassifier, eye, CScaleDomainPtr(new CScaleDomain(1.0, 1)));
    }
    d->classifiers[0]->logisticFit = DoublePoint(-155.5, 300.0);
    // Classifier 0 already exists in a new DetectorData; the other two are created below when
    // asked for.
    fillClassifier(*d->classifiers[0], spec.main, d->samplingFn->domain);
    if (spec.second) {
        d->classifiers[1] = VqIntegralClassifier::create();
        fillClassifier(*d->classifiers[1], spec.secondSpec, d->samplingFn->domain);
        d->classifiers[2] = VqIntegralClassifier::copy(*d->classifiers[1]);
        // Gives the copy feature lists of its own, so that mirroring them leaves classifier 1 as
        // it was.
        d->classifiers[2]->features =
            boost::make_shared<VqIntegralClassifier::ScaleFeatureLists>(*d->classifiers[1]->features);
        d->classifiers[2]->mirror();
    }
    return d;
}

std::string writeModel(const DetectorData& data, bool xml, unsigned classifierVersion, bool precomputed,
                       int64_t numClassifiers)
{
    ModelWriteOptions options;
    options.classifierVersion = classifierVersion;
    options.precomputedFeatures = precomputed;
    options.numClassifiers = numClassifiers;
    std::ostringstream out(std::ios::binary);
    // The encoding is not recorded on this side: readModel has to be called with the same xml
    // value.
    writeDetectorModel(out, xml ? ModelEncoding::kXml : ModelEncoding::kPortableBinary, data, options);
    return out.str();
}

std::unique_ptr<DetectorData> readModel(const std::string& bytes, bool xml)
{
    // Starts from a fresh object, so nothing of the written model can hide a field that was not
    // read. Reader errors pass to the caller.
    auto d = std::make_unique<DetectorData>();
    std::istringstream in(bytes, std::ios::binary);
    readDetectorModel(in, xml ? ModelEncoding::kXml : ModelEncoding::kPortableBinary, *d);
    return d;
}

} // namespace DetectionTest
