#include "detection/cascade/CAdaptiveSamplingFn.h"

#include <algorithm>

#include "detection/base/EngineMath.h"

namespace DetectionUtils {

QelPtr<CAdaptiveSamplingFn> CAdaptiveSamplingFn::create(const IntPoint& window)
{
    return QelPtr<CAdaptiveSamplingFn>(new CAdaptiveSamplingFn(window));
}

QelPtr<CAdaptiveSamplingFn> CAdaptiveSamplingFn::clone(const CAdaptiveSamplingFn& source)
{
    return QelPtr<CAdaptiveSamplingFn>(new CAdaptiveSamplingFn(source));
}

IntPoint CAdaptiveSamplingFn::step(const CScale& scale) const
{
    // A zero divisor gives an infinite or NaN quotient, which converts to
    // INT32_MIN and so to a step of 1.
    const double s = scale.value();
    const double qx = static_cast<double>(imageSize.x) / static_cast<double>(divisorValues.x);
    const double qy = static_cast<double>(imageSize.y) / static_cast<double>(divisorValues.y);
    return IntPoint(std::max(1, roundHalfAway(qx * s)), std::max(1, roundHalfAway(qy * s)));
}

} // namespace DetectionUtils
