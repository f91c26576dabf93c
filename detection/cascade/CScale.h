// One selected entry of a scale domain. Holds its own copy of the domain.
#pragma once

#include <cstdint>

#include "detection/base/Geometry.h"
#include "detection/cascade/CScaleDomain.h"

namespace DetectionUtils {

class CScale {
public:
    // An empty domain and index 0.
    CScale();
    CScale(const CScaleDomain& domain, int32_t index);

    // scales[index]; an index outside the domain throws std::out_of_range.
    double value() const;

    // (ceil(x * s), ceil(y * s)) in double precision.
    IntPoint scaleCeil(const IntPoint& size) const;

    // Every coordinate times s, rounded half away from zero.
    IntRect scaleRect(const IntRect& r) const;

    CScaleDomain domain;
    int32_t index = 0;
};

} // namespace DetectionUtils
