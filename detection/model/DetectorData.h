// Everything a detector model file holds, as the tree reader fills it.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "detection/base/Geometry.h"
#include "detection/cascade/CSamplingFn.h"
#include "detection/cascade/VqIntegralClassifier.h"
#include "detection/refinement/CExpressionAnalyzer.h"
#include "detection/refinement/CHitAnalyzer.h"

namespace DetectionUtils {

class DetectorData {
public:
    // Empty name, no sampling function, default analyzers, a new empty main
    // classifier and no second or mirrored classifier.
    DetectorData();
    DetectorData(const DetectorData&) = delete;
    DetectorData& operator=(const DetectorData&) = delete;

    std::string name;
    IntPoint preferredImageSize{0, 0};
    bool doScaleFocus = false;
    int32_t samplingFnType = 0;
    CSamplingFnPtr samplingFn;
    CHitAnalyzer hitAnalyzer;
    CExpressionAnalyzer expressionAnalyzer;
    // [0] main, [1] second, [2] mirror of the second; [1] and [2] both present
    // or both absent. Destroyed [2], [1], [0], then the analyzers and the
    // sampling function.
    std::array<VqIntegralClassifierPtr, 3> classifiers;
};

} // namespace DetectionUtils
