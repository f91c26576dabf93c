// A step that follows the image size: (imageSize / divisors) * s, at least 1.
#pragma once

#include "detection/cascade/CSamplingFn.h"

namespace DetectionUtils {

class CAdaptiveSamplingFn : public CSamplingFn {
public:
    static QelPtr<CAdaptiveSamplingFn> create(const IntPoint& window);
    static QelPtr<CAdaptiveSamplingFn> clone(const CAdaptiveSamplingFn& source);

    int32_t type() const override { return kAdaptive; }
    IntPoint divisors() const override { return divisorValues; }
    IntPoint step(const CScale& scale) const override;

    // The model's "samplingDepth".
    IntPoint divisorValues{0, 0};

private:
    explicit CAdaptiveSamplingFn(const IntPoint& window) : CSamplingFn(window) {}
    CAdaptiveSamplingFn(const CAdaptiveSamplingFn&) = default;
};

} // namespace DetectionUtils
