// Every window position: step (1, 1) at every scale.
#pragma once

#include "detection/cascade/CSamplingFn.h"

namespace DetectionUtils {

// The densest sampling choice: no position is skipped, whatever the scale, so the step needs no
// settings of its own.
class CExhaustiveSamplingFn : public CSamplingFn {
public:
    static QelPtr<CExhaustiveSamplingFn> create(const IntPoint& window);
    static QelPtr<CExhaustiveSamplingFn> clone(const CExhaustiveSamplingFn& source);

    int32_t type() const override { return kExhaustive; }
    IntPoint step(const CScale& scale) const override;

private:
    // Private constructors leave create and clone as the way in, so instances start out held by a
    // QelPtr.
    explicit CExhaustiveSamplingFn(const IntPoint& window) : CSamplingFn(window) {}
    CExhaustiveSamplingFn(const CExhaustiveSamplingFn&) = default;
};

} // namespace DetectionUtils
