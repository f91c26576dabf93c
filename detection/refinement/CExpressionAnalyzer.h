// The eyes-open settings of a model: read and kept, used by no search stage.
#pragma once

#include "detection/base/Geometry.h"
#include "detection/base/QelRefCounted.h"
#include "detection/cascade/VqIntegralClassifier.h"

namespace DetectionUtils {

class CExpressionAnalyzer {
public:
    IntPoint eyeClassifierWinSize{0, 0};
    QelPtr<VqIntegralClassifier> eyesOpenClassifier;
};

} // namespace DetectionUtils
