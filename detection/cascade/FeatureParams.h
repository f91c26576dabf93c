// One Haar feature as the model describes it, before compilation.
#pragma once

#include <cstdint>

#include "detection/base/Geometry.h"

namespace DetectionUtils {

struct FeatureParams {
    float alpha = -1.0f;       // weight of the weak classifier
    float threshold = -1.0f;
    int32_t parity = 0;        // +1 or -1
    // The feature's rectangle in window coordinates at scale 1.0 (x1, y1
    // exclusive); stored as "xMin", "yMin", "xMax", "yMax".
    IntRect bounds{2147483647, 2147483647, -2147483647 - 1, -2147483647 - 1};
    int32_t type = -1;         // shape 0 to 4
    float rejectT = -1.0f;
};

} // namespace DetectionUtils
