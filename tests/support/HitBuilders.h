// The hits the tests build: a window given by its corners, or a square one
// by its top-left corner and side, with its score, image and detector.
#pragma once

#include "detection/base/DetectorID.h"
#include "detection/base/Hit.h"

namespace TestSupport {

// The window (x0, y0) - (x1, y1), x1 and y1 exclusive.
inline DetectionUtils::Hit hitBox(int x0, int y0, int x1, int y1, float score = 1.0f, int image = 0,
                                  int detector = 0)
{
    DetectionUtils::Hit h;
    h.imageIndex = image;
    h.x0 = x0;
    h.y0 = y0;
    h.x1 = x1;
    h.y1 = y1;
    h.score = score;
    h.detectorID = static_cast<DetectorAPI::DetectorID>(detector);
    return h;
}

// The square window of side size from (x0, y0).
inline DetectionUtils::Hit squareHit(int x0, int y0, int size, float score, int image = 0, int detector = 0)
{
    return hitBox(x0, y0, x0 + size, y0 + size, score, image, detector);
}

} // namespace TestSupport
