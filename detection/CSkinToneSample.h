// One skin-tone sample point of a classifier's skin-tone model.
#pragma once

#include <vector>

#include "detection/Geometry.h"

namespace DetectionUtils {

class CSkinToneSample {
public:
    IntPoint p{0, 0};              // pixel in the patch (x from the left, y from the top)
    DoublePoint mean{0.0, 0.0};    // expected chromaticity (r, g)
    DoublePoint std{0.0, 0.0};     // its spread (r, g)
    float step = 0.0f;             // bin width of the squared normalised distance
    std::vector<float> logLikelihood;   // value per bin
};

} // namespace DetectionUtils
