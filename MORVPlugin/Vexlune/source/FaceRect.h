// One face of a frame as the per-frame face blob carries it.
#pragma once

#include <cstdint>

namespace MORV {

struct FaceRect {
    int32_t blx = 0;          // left edge
    int32_t bly = 0;          // first row (top edge in the picture)
    int32_t trx = 0;          // left edge + width
    int32_t try_ = 0;         // first row + height (try is a keyword)
    double angle = 0.0;       // radians, as the detector reports it
    double confidence = 0.0;
    int32_t detectorID = 0;   // a DetectorAPI::DetectorID
};

} // namespace MORV
