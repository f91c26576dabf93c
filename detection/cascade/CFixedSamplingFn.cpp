/*
 * Derives the fixed kind's window step from its stored base step and the scale's factor. Objects
 * come only from create and clone, as the constructors are private.
 */
#include "detection/cascade/CFixedSamplingFn.h"

#include <algorithm>

#include "detection/base/EngineMath.h"

namespace DetectionUtils {

QelPtr<CFixedSamplingFn> CFixedSamplingFn::create(const IntPoint& window)
{
    return QelPtr<CFixedSamplingFn>(new CFixedSamplingFn(window));
}

QelPtr<CFixedSamplingFn> CFixedSamplingFn::clone(const CFixedSamplingFn& source)
{
    return QelPtr<CFixedSamplingFn>(new CFixedSamplingFn(source));
}

IntPoint CFixedSamplingFn::step(const CScale& scale) const
{
    const double s = scale.value();
    // The floor of 1 matters for small products: 0.4 * 1.0 rounds to 0 and becomes 1.
    return IntPoint(std::max(1, roundHalfAway(fixedStepValue.x * s)),
                    std::max(1, roundHalfAway(fixedStepValue.y * s)));
}

} // namespace DetectionUtils
