// The scale factors a model searches with: scales[0] = 1.0 and every next one
// the previous one times the factor.
#pragma once

#include <cstdint>
#include <vector>

#include "detection/base/QelRefCounted.h"

namespace DetectionUtils {

class CScaleDomain : public QelRefCounted {
public:
    // No scales; numScales 0, scaleStep 0.
    CScaleDomain();
    // count scales (none when count is not positive), by repeated multiplication.
    CScaleDomain(double factor, int32_t count);
    ~CScaleDomain() override = default;

    std::vector<double> scales;
    int32_t numScales = 0;
    double scaleStep = 0.0;
};

using CScaleDomainPtr = QelPtr<CScaleDomain>;

// The first scale not below r; the last when none is; the one below when it is
// strictly nearer (a tie keeps the upper one). scales must not be empty.
int32_t nearestScaleIndex(const std::vector<double>& scales, double r);

} // namespace DetectionUtils
