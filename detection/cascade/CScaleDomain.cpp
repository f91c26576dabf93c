#include "detection/cascade/CScaleDomain.h"

#include <cstddef>

namespace DetectionUtils {

CScaleDomain::CScaleDomain() = default;

CScaleDomain::CScaleDomain(double factor, int32_t count) : numScales(count), scaleStep(factor)
{
    if (count <= 0)
        return;
    scales.reserve(static_cast<size_t>(count));
    double s = 1.0;
    for (int32_t i = 0; i < count; ++i) {
        scales.push_back(s);
        s *= factor;
    }
}

} // namespace DetectionUtils
