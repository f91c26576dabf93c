// One face of a face track as the grouping result reports it: when and
// where it was found.
#pragma once

#include <cstdint>

namespace MORV {

class TimedFace {
public:
    TimedFace() = default;
    TimedFace(double timeCode, int32_t blx, int32_t bly, int32_t trx, int32_t try_, double angle, double confidence,
              int32_t detectorID)
        : timeCode(timeCode)
        , blx(blx)
        , bly(bly)
        , trx(trx)
        , try_(try_)
        , angle(angle)
        , confidence(confidence)
        , detectorID(detectorID)
    {
    }
    TimedFace(const TimedFace&) = default;
    TimedFace& operator=(const TimedFace&) = default;
    virtual ~TimedFace() {}

    double timeCode = 0.0; // seconds
    // The box: bottom-left and top-right corners (try is a keyword).
    int32_t blx = 0;
    int32_t bly = 0;
    int32_t trx = 0;
    int32_t try_ = 0;
    double angle = 0.0;
    double confidence = 0.0;
    int32_t detectorID = 0; // a DetectorAPI::DetectorID
};

} // namespace MORV
