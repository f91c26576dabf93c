// One boosted cascade of Haar-like features with its features compiled for
// every scale of its scale domain.
#pragma once

#include <cstdint>
#include <vector>

#include <boost/shared_ptr.hpp>

#include "detection/base/Geometry.h"
#include "detection/base/QelRefCounted.h"
#include "detection/cascade/CScaleDomain.h"
#include "detection/cascade/CompiledClassifierData.h"
#include "detection/cascade/FeatureParams.h"
#include "detection/cascade/SingleWindowData.h"
#include "detection/cascade/VqIntegralFeature.h"
#include "detection/cascade/WindowScratch.h"
#include "detection/skintone/CSkinToneAnalyzer.h"

namespace DetectionUtils {

class VqIntegralImage;
class VqRestrictedBounds;

class VqIntegralClassifier : public QelRefCounted {
public:
    using FeatureList = std::vector<VqIntegralFeature>;
    using ScaleFeatureLists = std::vector<FeatureList>;   // one list per scale

    // Empty domain and lists, a new empty per-scale list, every number zero.
    VqIntegralClassifier();
    // Every field but featureParams (left empty) and factor (left 0); shares
    // the per-scale feature list and the domain with the source.
    VqIntegralClassifier(const VqIntegralClassifier& o);
    VqIntegralClassifier& operator=(const VqIntegralClassifier&) = delete;
    ~VqIntegralClassifier() override = default;

    static QelPtr<VqIntegralClassifier> create();
    static QelPtr<VqIntegralClassifier> copy(const VqIntegralClassifier& source);

    // Number of features (entries of rejectT).
    int32_t featureCount() const { return static_cast<int32_t>(rejectT.size()); }

    // Every per-scale list and rejectT get n entries (new records zero).
    void resizeFeatures(int32_t n);

    // Compiles description j at every scale of the domain and sets rejectT[j].
    // Throws "Dereferencing NULL" without a domain.
    void compileFeature(int32_t j, float alpha, float threshold, const IntRect& bounds,
                        int32_t shape, int32_t parity, float rejectT);

    // Turns the classifier into its left-right mirror image (features and
    // skin-tone sample positions).
    void mirror();

    // Fills data with the row evaluator's offsets and walk for the stride at
    // the scale.
    void compileForImage(int32_t scaleIndex, int32_t stride, int32_t classifierIndex,
                         CompiledClassifierData& data) const;

    // Fills data with the offsets of every record for the stride at the
    // scale, the roles of the records and the bound of evaluateAbove: the
    // form the single-window evaluator reads. With rolesFrom (data of this
    // classifier at another scale or stride) its roles are checked record by
    // record instead of planned anew: those that still hold are kept (fewer
    // shortcuts, perhaps, never other scores).
    void compileForSingleWindows(int32_t scaleIndex, int32_t stride, SingleWindowData& data,
                                 const SingleWindowData* rolesFrom = nullptr) const;

    // The single-window evaluator (EvaluateWindow.cpp).
    // Scores one window: true with the confidence when it passes, false with
    // confidence 0 otherwise. Never throws. With compiled data of
    // compileForSingleWindows for the image's stride and the bounds' scale,
    // the corner sums come from its offsets (the same sums, fewer loads).
    // The records' outcomes are kept in scratch (see WindowScratch.h);
    // without one, in a scratch of this call's own, allocated for it.
    bool evaluate(const VqIntegralImage& image, const VqRestrictedBounds& bounds, float& confidence,
                  const SingleWindowData* compiled = nullptr, WindowScratch* scratch = nullptr) const;

    // Whether the window's confidence (as evaluate gives it) is above floor;
    // then confidence holds it, bit for bit. Otherwise confidence is
    // unspecified, and with compiled data that has a bound the scoring may
    // have stopped as soon as the records still to come could no longer lift
    // the confidence above floor (a confidence equal to floor is not above).
    // The records' outcomes are kept in the caller's scratch, reused across
    // the windows it scores.
    bool evaluateAbove(const VqIntegralImage& image, const VqRestrictedBounds& bounds, float floor,
                       float& confidence, const SingleWindowData* compiled, WindowScratch& scratch) const;

    CScaleDomainPtr domain;
    std::vector<float> rejectT;
    float factor = 0.0f;
    boost::shared_ptr<ScaleFeatureLists> features;
    double minStdDevSqrd = 0.0;
    IntPoint winSize{0, 0};
    DoublePoint samplingStepAdjustment{0.0, 0.0};
    DoublePoint logisticFit{0.0, 0.0};        // x: offset b, y: slope a
    double outputZoom = 0.0;
    DoublePoint outputTranslation{0.0, 0.0};
    float acceptT = 0.0f;
    float objectT = 0.0f;
    std::vector<FeatureParams> featureParams;
    CSkinToneAnalyzer skinToneAnalyzer;
};

using VqIntegralClassifierPtr = QelPtr<VqIntegralClassifier>;

} // namespace DetectionUtils
