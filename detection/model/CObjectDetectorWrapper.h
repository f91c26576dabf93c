// The root of the model tree ("detector").
#pragma once

#include <cstdint>

#include "detection/base/Geometry.h"

namespace DetectionUtils {

class DetectorData;

class CObjectDetectorWrapper {
public:
    DetectorData* target = nullptr;
    IntPoint winSize{0, 0};
    uint32_t numClassifiers = 0;
};

} // namespace DetectionUtils
