/*
 * Applies one scale factor of the copied domain to sizes and rectangles. The constructor takes the
 * index unchecked; value() checks it at each use.
 */
#include "detection/cascade/CScale.h"

#include <cmath>

#include "detection/base/EngineMath.h"

namespace DetectionUtils {

CScale::CScale() = default;

CScale::CScale(const CScaleDomain& d, int32_t i) : domain(d), index(i) {}

double CScale::value() const
{
    return domain.scales.at(static_cast<size_t>(index));
}

IntPoint CScale::scaleCeil(const IntPoint& size) const
{
    const double s = value();
    // Rounding up never cuts the exact size: 24 * 1.1 = 26.4 gives 27.
    return IntPoint(ceilToInt32(size.x * s), ceilToInt32(size.y * s));
}

IntRect CScale::scaleRect(const IntRect& r) const
{
    const double s = value();
    return IntRect{roundHalfAway(r.x0 * s), roundHalfAway(r.y0 * s), roundHalfAway(r.x1 * s),
                   roundHalfAway(r.y1 * s)};
}

} // namespace DetectionUtils
