// One face of a medium's face list as the track linking sees it: when and
// where it was found (the timed face), its frame, and its links to the faces
// before and after it in its track.
#pragma once

#include <cstdint>

#include "MORVPlugin/Vexlune/source/TimedFace.h"

namespace MORV {

class FrameFace : public TimedFace {
public:
    FrameFace() = default;
    FrameFace(double timeCode, int32_t frame, int32_t blx, int32_t bly, int32_t trx, int32_t try_, double angle,
              double confidence, int32_t detectorID)
        : TimedFace(timeCode, blx, bly, trx, try_, angle, confidence, detectorID)
        , frame(frame)
    {
    }
    FrameFace(const FrameFace&) = default;
    FrameFace& operator=(const FrameFace&) = default;
    ~FrameFace() override {}

    int32_t frame = 0;
    // claimed and hasPrev are always set together.
    bool claimed = false;
    bool hasNext = false;
    bool hasPrev = false;
    FrameFace* next = nullptr; // faces of the same vector
    FrameFace* prev = nullptr;
    double size = -1.0;        // the box's perimeter; -1.0 until FaceDistance computes it
};

} // namespace MORV
