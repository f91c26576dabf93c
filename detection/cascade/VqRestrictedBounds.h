// A classifier window placed at a scale and a position of the searched image.
#pragma once

#include "detection/base/Geometry.h"
#include "detection/cascade/CScale.h"

namespace DetectionUtils {

class VqRestrictedBounds {
public:
    VqRestrictedBounds() = default;
    VqRestrictedBounds(const IntPoint& window, const CScale& scale, const IntPoint& position);

    // window * s per component, rounded half away from zero.
    IntPoint scaledSize() const;

    // (position, position + scaledSize).
    IntRect rect() const;

    CScale scale;
    IntPoint window{0, 0};     // the classifier's unscaled window size
    IntPoint position{0, 0};   // top-left corner in the searched image
};

} // namespace DetectionUtils
