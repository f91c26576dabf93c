// The refinement settings of a model.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "detection/base/Geometry.h"
#include "detection/base/Hit.h"

namespace DetectionUtils {

class VqIntegralClassifier;
struct SingleWindowData;
struct WindowScratch;
class VqIntegralImage;
class CScale;

class CHitAnalyzer {
public:
    CHitAnalyzer() = default;
    // A copy starts with enabled clear.
    CHitAnalyzer(const CHitAnalyzer& o)
        : classifier(o.classifier), rotAngle(o.rotAngle), scaleStep(o.scaleStep),
          numRotSteps(o.numRotSteps), numScaleSteps(o.numScaleSteps), enabled(false),
          rotContext(o.rotContext), patchData(o.patchData), searchData(o.searchData) {}
    CHitAnalyzer& operator=(const CHitAnalyzer& o)
    {
        if (this == &o)
            return *this;
        classifier = o.classifier;
        rotAngle = o.rotAngle;
        scaleStep = o.scaleStep;
        numRotSteps = o.numRotSteps;
        numScaleSteps = o.numScaleSteps;
        enabled = false;
        rotContext = o.rotContext;
        patchData = o.patchData;
        searchData = o.searchData;
        return *this;
    }

    const VqIntegralClassifier* classifier = nullptr;   // not owned
    double rotAngle = 0.0;        // radians; the largest rotation of the grid
    double scaleStep = 0.0;       // increment of the scale factor
    int32_t numRotSteps = 0;      // rotation steps on each side of 0
    int32_t numScaleSteps = 0;    // scale steps on each side of 1
    bool enabled = false;
    IntPoint rotContext{5, 5};    // context margin in model-window pixels
    // The classifier's records compiled for the rotation patches (scale 0,
    // the patch's stride; see patchStride), or none; not owned.
    const SingleWindowData* patchData = nullptr;
    // The classifier's records compiled for the position search (the hit's
    // scale, the image's stride), or none; not owned.
    const SingleWindowData* searchData = nullptr;

    // The scale of the classifier the position search of a hit runs at: the
    // nearest to the hit box's width over the window's.
    static int32_t searchScaleIndex(const VqIntegralClassifier& cls, const Hit& hit);

    // A stored hit that has not been refined yet: upright, without a
    // skin-tone score.
    static bool needsRefinement(const Hit& hit) { return hit.angle == 0.0 && hit.skinScore == 0.0f; }

    // The integral-image stride of the rotation patches of a classifier:
    // its window plus the context on both sides, plus 1.
    int32_t patchStride(const VqIntegralClassifier& cls) const;

    // Refines the hit in place: a coarse-to-fine search of its position at
    // the nearest scale of the classifier, then the grid of rotations and
    // scale factors. Does nothing while enabled is clear. Defined for the
    // eight view types of the image variant.
    template <class View>
    void analyze(const View& view, const VqIntegralImage& integralImage, Hit& hit, const IntPoint& step) const;

    // The (angle, scale factor) points of the rotation and scale grid, in the
    // order analyze evaluates them: angles -numRotSteps..numRotSteps times
    // rotAngle / numRotSteps outside, factors 1 + j * scaleStep for
    // j = -numScaleSteps..numScaleSteps inside, without (0, 1).
    std::vector<std::pair<double, double>> gridPoints() const;

    // The position search around the hit at the scale, with neighbour offsets
    // step / 4 and then, recursively, for step / 2 (rounded half away from
    // zero) until an offset is 0. The windows are scored with the caller's
    // scratch.
    void localSearch(const VqIntegralImage& integralImage, Hit& hit, const CScale& scale,
                     const IntPoint& step, WindowScratch& scratch) const;

    // Evaluates the classifier on the surroundings of the hit box turned by
    // angle (radians) and scaled by scaleFactor; moves the box (keeping its
    // size) and sets score and angle when a window scores higher than the
    // hit. The windows are scored with the caller's scratch. Defined for the
    // eight view types of the image variant.
    template <class View>
    void evaluateAt(const View& view, double angle, double scaleFactor, Hit& hit, WindowScratch& scratch) const;
};

} // namespace DetectionUtils
