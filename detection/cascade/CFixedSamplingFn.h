// A step that grows with the scale: fixedStep * s, at least 1.
#pragma once

#include "detection/cascade/CSamplingFn.h"

namespace DetectionUtils {

class CFixedSamplingFn : public CSamplingFn {
public:
    static QelPtr<CFixedSamplingFn> create(const IntPoint& window);
    static QelPtr<CFixedSamplingFn> clone(const CFixedSamplingFn& source);

    int32_t type() const override { return kFixed; }
    DoublePoint fixedStep() const override { return fixedStepValue; }
    IntPoint step(const CScale& scale) const override;

    // The model's "normalizedStep".
    DoublePoint fixedStepValue{0.0, 0.0};

private:
    explicit CFixedSamplingFn(const IntPoint& window) : CSamplingFn(window) {}
    CFixedSamplingFn(const CFixedSamplingFn&) = default;
};

} // namespace DetectionUtils
