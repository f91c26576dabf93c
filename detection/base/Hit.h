#pragma once

#include <cstdint>

#include "detection/base/DetectorID.h"

namespace DetectionUtils {

// A face candidate of the engine.
struct Hit {
    int32_t imageIndex = 0;   // index of the image it was found in
    int32_t x0 = 0;           // window rectangle in image pixels:
    int32_t y0 = 0;           //   (x0, y0) inclusive top-left,
    int32_t x1 = 0;           //   (x1, y1) exclusive bottom-right
    int32_t y1 = 0;
    double angle = 0.0;       // in-plane rotation in radians, set by refinement
    float score = 0.0f;       // classifier confidence, raised by refinement and skin tone
    float skinScore = 0.0f;   // skin-tone score, 0 until refinement sets it
    DetectorAPI::DetectorID detectorID = DetectorAPI::kMainDetector;
};

} // namespace DetectionUtils
