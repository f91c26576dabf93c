/*
 * Implements the sampling function that ignores scale and advances one pixel on both axes.
 */
#include "detection/cascade/CExhaustiveSamplingFn.h"

namespace DetectionUtils {

QelPtr<CExhaustiveSamplingFn> CExhaustiveSamplingFn::create(const IntPoint& window)
{
    return QelPtr<CExhaustiveSamplingFn>(new CExhaustiveSamplingFn(window));
}

QelPtr<CExhaustiveSamplingFn> CExhaustiveSamplingFn::clone(const CExhaustiveSamplingFn& source)
{
    // The copy is a separate object with its own reference count.
    return QelPtr<CExhaustiveSamplingFn>(new CExhaustiveSamplingFn(source));
}

IntPoint CExhaustiveSamplingFn::step(const CScale&) const
{
    return IntPoint(1, 1);
}

} // namespace DetectionUtils
