// The eyes-open settings of a model: read and kept, used by no search stage.
#pragma once

#include "detection/Geometry.h"
#include "detection/QelRefCounted.h"
#include "detection/VqIntegralClassifier.h"

namespace DetectionUtils {

class CExpressionAnalyzer {
public:
    IntPoint eyeClassifierWinSize{0, 0};
    QelPtr<VqIntegralClassifier> eyesOpenClassifier;
};

} // namespace DetectionUtils
