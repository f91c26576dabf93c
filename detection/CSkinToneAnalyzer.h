// A classifier's skin-tone model.
#pragma once

#include <cstdint>
#include <vector>

#include "detection/CSkinToneSample.h"
#include "detection/Geometry.h"

namespace DetectionUtils {

class CSkinToneAnalyzer {
public:
    std::vector<CSkinToneSample> samples;   // "skinSamples"
    IntPoint window{0, 0};                  // patch size the samples refer to
    int32_t numToDiscard = 0;               // lowest sample values dropped
    double offset = 0.0;                    // added to the sum of the kept values
    double weight = 0.0;                    // multiplies the result; 0 switches it off
};

} // namespace DetectionUtils
