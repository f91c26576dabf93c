/*
 * Builds the source-to-destination matrix that extractPatch hands to warpAffine, which inverts it.
 */
#include "detection/image/AffineWarp.h"

namespace DetectionUtils {

AffineMatrix patchMatrix(const IntRect& rect, double angle, int32_t dstWidth, int32_t dstHeight)
{
    const double sx = static_cast<double>(dstWidth) / static_cast<double>(wrapSub(rect.x1, rect.x0));
    const double sy = static_cast<double>(dstHeight) / static_cast<double>(wrapSub(rect.y1, rect.y0));
    const DoublePoint centre = rectCentre(rect);
    const DoublePoint half(dstWidth * 0.5, dstHeight * 0.5);
    // Factors apply left to right; scaling follows the turn because sx and sy belong to the
    // destination's axes, and unequal scales applied earlier would skew the patch.
    return AffineMatrix::get_translate(-centre.x, -centre.y) * AffineMatrix::get_rotate(angle) *
           AffineMatrix::get_scale(sx, sy) * AffineMatrix::get_translate(half.x, half.y);
}

} // namespace DetectionUtils
