/*
 * Turns a classifier window, a scale and a position into a pixel rectangle; each side is rounded
 * on its own, so 10 x 20 at 1.25 becomes 13 x 25.
 */
#include "detection/cascade/VqRestrictedBounds.h"

#include "detection/base/EngineMath.h"

namespace DetectionUtils {

VqRestrictedBounds::VqRestrictedBounds(const IntPoint& w, const CScale& s, const IntPoint& p)
    : scale(s), window(w), position(p)
{
}

IntPoint VqRestrictedBounds::scaledSize() const
{
    const double s = scale.value();
    return IntPoint(roundHalfAway(window.x * s), roundHalfAway(window.y * s));
}

IntRect VqRestrictedBounds::rect() const
{
    const IntPoint size = scaledSize();
    return IntRect{position.x, position.y, position.x + size.x, position.y + size.y};
}

} // namespace DetectionUtils
