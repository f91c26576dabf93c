// The refinement settings of a model.
#pragma once

#include <cstdint>

#include "detection/Geometry.h"

namespace DetectionUtils {

class VqIntegralClassifier;

class CHitAnalyzer {
public:
    CHitAnalyzer() = default;
    // A copy starts with enabled clear.
    CHitAnalyzer(const CHitAnalyzer& o)
        : classifier(o.classifier), rotAngle(o.rotAngle), scaleStep(o.scaleStep),
          numRotSteps(o.numRotSteps), numScaleSteps(o.numScaleSteps), enabled(false),
          rotContext(o.rotContext) {}
    CHitAnalyzer& operator=(const CHitAnalyzer& o)
    {
        classifier = o.classifier;
        rotAngle = o.rotAngle;
        scaleStep = o.scaleStep;
        numRotSteps = o.numRotSteps;
        numScaleSteps = o.numScaleSteps;
        enabled = false;
        rotContext = o.rotContext;
        return *this;
    }

    const VqIntegralClassifier* classifier = nullptr;   // not owned
    double rotAngle = 0.0;        // radians; the largest rotation of the grid
    double scaleStep = 0.0;       // increment of the scale factor
    int32_t numRotSteps = 0;      // rotation steps on each side of 0
    int32_t numScaleSteps = 0;    // scale steps on each side of 1
    bool enabled = false;
    IntPoint rotContext{5, 5};    // context margin in model-window pixels
};

} // namespace DetectionUtils
