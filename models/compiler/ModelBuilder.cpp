/*
 * Copies the numbers of cascade plans into classifiers and joins these with a sampling function
 * and a hit analyzer into one model. buildDetectorData makes a single scale domain from the main
 * plan's window and hands it to the sampling function and to each classifier, so that they agree
 * on the scales. At that point the features are only descriptions; compileClassifierFeatures is a
 * separate step that needs the descriptions and the domain in place.
 */
#include "models/compiler/ModelBuilder.h"

#include <algorithm>

#include "detection/cascade/CFixedSamplingFn.h"
#include "detection/cascade/CScaleDomain.h"
#include "models/compiler/ModelCompileError.h"

namespace VexluneModels {

using namespace DetectionUtils;

namespace {

constexpr double kRadiansPerDegree = 0.017453292519943295;

} // namespace

VqIntegralClassifierPtr buildClassifier(const CascadePlan& plan, const ClassifierSettings& settings,
                                        const CScaleDomainPtr& domain)
{
    VqIntegralClassifierPtr c = VqIntegralClassifier::create();
    c->domain = domain;
    c->winSize = IntPoint(plan.width, plan.height);
    c->minStdDevSqrd = settings.minStdDevSqrd;
    c->acceptT = plan.largestRejectT;
    c->objectT = settings.objectT;
    c->samplingStepAdjustment = DoublePoint(1.0, 1.0);
    // Intercept and slope: x + y * score equals (score - level) / slopeDivisor, the exponent given
    // in ClassifierSettings. With level 1750 and divisor 6 a score of 1756 gives 1. The divisor
    // must not be 0.
    c->logisticFit = DoublePoint(-settings.level / settings.slopeDivisor, 1.0 / settings.slopeDivisor);
    c->outputTranslation = DoublePoint(0.0, 0.0);
    c->outputZoom = 0.0;
    c->skinToneAnalyzer = CSkinToneAnalyzer();
    c->skinToneAnalyzer.window = c->winSize;
    c->featureParams.reserve(plan.features.size());
    // The plan's order must be kept, because alignment and reset entries work by their position.
    // Role, stage and weak index are not carried over.
    for (const PlannedFeature& f : plan.features) {
        FeatureParams p;
        p.alpha = f.alpha;
        p.threshold = f.threshold;
        p.parity = f.parity;
        p.bounds = f.bounds;
        p.type = f.shape;
        p.rejectT = f.rejectT;
        c->featureParams.push_back(p);
    }
    return c;
}

void compileClassifierFeatures(VqIntegralClassifier& classifier)
{
    const size_t scales = classifier.domain->scales.size();
    // One empty list per scale, dropping anything compiled before; the lists are then sized so
    // that index j exists when compileFeature is called.
    classifier.features->assign(scales, VqIntegralClassifier::FeatureList());
    classifier.resizeFeatures(static_cast<int32_t>(classifier.featureParams.size()));
    for (size_t j = 0; j < classifier.featureParams.size(); ++j) {
        const FeatureParams& p = classifier.featureParams[j];
        classifier.compileFeature(static_cast<int32_t>(j), p.alpha, p.threshold, p.bounds, p.type, p.parity,
                                  p.rejectT);
    }
}

std::unique_ptr<DetectorData> buildDetectorData(const DetectorSettings& s, const CascadePlan& main,
                                                const CascadePlan* second)
{
    // Sampling, scale count and domain come from the main window alone, so a second plan must have
    // the same size.
    if (second && (second->width != main.width || second->height != main.height))
        throw ModelCompileError("the second cascade's window " + std::to_string(second->width) + " x " +
                                std::to_string(second->height) + " differs from the main one's");
    auto data = std::make_unique<DetectorData>();
    data->name = s.name;
    data->preferredImageSize = IntPoint(s.preferredWidth, s.preferredHeight);
    data->doScaleFocus = s.doScaleFocus;

    const IntPoint window(main.width, main.height);
    data->samplingFnType = CSamplingFn::kFixed;
    QelPtr<CFixedSamplingFn> fn = CFixedSamplingFn::create(window);
    fn->fixedStepValue = DoublePoint(s.normalizedStep, s.normalizedStep);
    // The longer side decides. For a side of 20, step 1.1 and limit 2000 the result is 49 scales:
    // the last window is 1941 pixels, the next would be 2135.
    const int numScales = scaleCount(std::max(main.width, main.height), s.scaleStep, s.maxWindow);
    CScaleDomainPtr domain(new CScaleDomain(s.scaleStep, numScales));
    fn->domain = domain;
    fn->computeScaleDistribution(domain);
    data->samplingFn = fn;

    data->hitAnalyzer.rotContext = IntPoint(s.rotContextX, s.rotContextY);
    data->hitAnalyzer.rotAngle = s.rotAngleDegrees * kRadiansPerDegree;
    data->hitAnalyzer.scaleStep = s.analyzerScaleStep;
    data->hitAnalyzer.numScaleSteps = s.numScaleSteps;
    data->hitAnalyzer.numRotSteps = s.numRotSteps;
    data->expressionAnalyzer = CExpressionAnalyzer();

    data->classifiers[0] = buildClassifier(main, s.main, domain);
    data->hitAnalyzer.classifier = data->classifiers[0].get();
    if (second)
        data->classifiers[1] = buildClassifier(*second, s.second, domain);
    return data;
}

} // namespace VexluneModels
