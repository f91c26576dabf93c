// The model tree's element of one classifier.
#pragma once

#include <cstdint>

#include "detection/cascade/CScaleDomain.h"

namespace DetectionUtils {

class VqIntegralClassifier;

class VqIntegralClassifierWrapper {
public:
    VqIntegralClassifier* classifier = nullptr;
    CScaleDomainPtr domain;          // the domain the classifier is compiled for
    int32_t quarterTurns = 0;
    bool precomputedFeatures = false;
};

} // namespace DetectionUtils
