/*
 * Builds a geometric list of scales and finds the entry nearest to a ratio by binary search, which
 * needs the list in ascending order.
 */
#include "detection/cascade/CScaleDomain.h"

#include <algorithm>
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

int32_t nearestScaleIndex(const std::vector<double>& scales, double r)
{
    const int32_t n = static_cast<int32_t>(scales.size());
    const int32_t k = static_cast<int32_t>(std::lower_bound(scales.begin(), scales.end(), r) - scales.begin());
    if (k >= n)
        return n - 1;
    // For scales 1.0, 1.5, 2.0 and r = 1.6, k is 2 and 0.4 > 0.1, so 1 is returned.
    if (k > 0 && scales[k] - r > r - scales[k - 1])
        return k - 1;
    return k;
}

} // namespace DetectionUtils
