// One face of a medium's face list as the track linking sees it: where and
// when it was found, and its links to the faces before and after it in its
// track.
#pragma once

#include <cstdint>

namespace MORV {

class FrameFace {
public:
    FrameFace() = default;
    FrameFace(double timeCode, int32_t frame, int32_t blx, int32_t bly, int32_t trx, int32_t try_, double angle,
              double confidence, int32_t detectorID)
        : timeCode(timeCode)
        , frame(frame)
        , blx(blx)
        , bly(bly)
        , trx(trx)
        , try_(try_)
        , angle(angle)
        , confidence(confidence)
        , detectorID(detectorID)
    {
    }
    FrameFace(const FrameFace&) = default;
    FrameFace& operator=(const FrameFace&) = default;
    virtual ~FrameFace() {}

    double timeCode = 0.0; // seconds
    int32_t frame = 0;
    // The box: bottom-left and top-right corners (try is a keyword).
    int32_t blx = 0;
    int32_t bly = 0;
    int32_t trx = 0;
    int32_t try_ = 0;
    double angle = 0.0;
    double confidence = 0.0;
    int32_t detectorID = 0; // a DetectorAPI::DetectorID
    // claimed and hasPrev are always set together.
    bool claimed = false;
    bool hasNext = false;
    bool hasPrev = false;
    FrameFace* next = nullptr; // faces of the same vector
    FrameFace* prev = nullptr;
    double size = -1.0;        // the box's perimeter; -1.0 until FaceDistance computes it
};

} // namespace MORV
