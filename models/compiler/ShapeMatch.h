// Which of the engine's five feature shapes an OpenCV rectangle feature is.
//
// An upright OpenCV Haar feature v = sum of weight * rectangle sum equals
// sign * v0, where v0 is the corner sum of one shape with parity +1 over the
// feature's bounding box (the shapes' rectangles follow the engine's integer
// rules for splitting a box into halves, thirds and quadrants). Matching
// compares the two weight maps pixel by pixel; anything else is not
// expressible and is refused.
#pragma once

#include "detection/base/Geometry.h"
#include "models/compiler/OpenCvCascade.h"

namespace VexluneModels {

enum HaarShape : int {
    kTwoSideBySide = 0,
    kTwoStacked = 1,
    kThreeSideBySide = 2,
    kFourQuadrants = 3,
    kThreeStacked = 4,
};
constexpr int kShapeCount = 5;

struct ShapeMatch {
    int shape = -1;
    DetectionUtils::IntRect bounds;  // bounding box, window coordinates at scale 1
    int sign = 0;                    // +1 or -1: OpenCV's value = sign * v0
};

// The shape's rectangles with parity +1 over bounds: (x, y, width, height, weight).
std::vector<HaarRect> shapeRectangles(int shape, const DetectionUtils::IntRect& bounds);

// The shape's area factor over bounds (2 (w/2) h, 2 w (h/2), 4 (w/3) h,
// 4 (w/2)(h/2), 4 w (h/3), integer divisions).
int shapeAreaFactor(int shape, const DetectionUtils::IntRect& bounds);

// Throws ModelCompileError naming why the feature is not expressible
// (tilted, 1:2:1 bars, centre-surround or no shape at all).
ShapeMatch matchHaarFeature(const HaarFeature& feature);

} // namespace VexluneModels
