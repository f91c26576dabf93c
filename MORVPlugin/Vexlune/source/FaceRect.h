// One face of a frame as the per-frame face blob carries it, and the box
// entries every result list writes for a face.
#pragma once

#include <cstdint>

namespace MORV {

class PropertyList;

struct FaceRect {
    int32_t blx = 0;          // left edge
    int32_t bly = 0;          // first row (top edge in the picture)
    int32_t trx = 0;          // left edge + width
    int32_t try_ = 0;         // first row + height (try is a keyword)
    double angle = 0.0;       // radians, as the detector reports it
    double confidence = 0.0;
    int32_t detectorID = 0;   // a DetectorAPI::DetectorID
};

// Opens a "rects" entry in list with the box as "blx", "bly", "trx", "try"
// (SInt32); the caller adds the face's other values and ends the entry.
void BeginRectsEntry(PropertyList& list, int32_t blx, int32_t bly, int32_t trx, int32_t try_);

} // namespace MORV
