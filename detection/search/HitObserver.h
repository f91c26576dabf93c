// A watcher of what the detectors of the process do, for the tools and tests
// that check results bit for bit (vexlune-rawhits): every raw hit of the
// window search on its way to the hit groups, the angle each image of a
// single-image request is searched at, and what became of each face the
// detector reported (the filter's score and verdict where it ran).
//
// Nothing a host sends reaches it: only code linked with the engine installs
// one (ScopedHitObserver), for the whole process, around the work it
// watches. With none installed (the module's case) a detection pays one
// pointer test per raw hit and per face.
//
// Several detectors may be at work at once (the executors of a request, each
// on a thread of its own), so the calls can come from several threads
// together. The calls about one image come from the thread searching it, in
// the order of the search.
#pragma once

#include <cstdint>

#include "detection/base/DetectorID.h"
#include "detection/cascade/VqRestrictedBounds.h"

namespace DetectionUtils {

// A face of one image as the request keeps it: the detector's box,
// classifier, confidence and angle, and the filter's view of it.
struct ObservedFace {
    int32_t x = 0;
    int32_t y = 0;
    int32_t width = 0;
    int32_t height = 0;
    int32_t detectorID = 0;
    double confidence = 0.0;   // the detector's
    double angle = 0.0;        // the face record's (refinement's rotation)
    bool filtered = false;     // whether a filter scored it
    double filterScore = 0.0;  // when filtered
    bool kept = true;          // false when the filter dropped it
};

class HitObserver {
public:
    virtual ~HitObserver() = default;

    // Image imageIndex is searched at angle (radians) of its request.
    virtual void workItem(int32_t imageIndex, float angle) = 0;
    // A raw hit of image imageIndex, as it goes to the hit groups; focus for
    // the hits of the scale-focus pass.
    virtual void rawHit(int32_t imageIndex, const VqRestrictedBounds& bounds, float confidence,
                        DetectorAPI::DetectorID id, bool focus) = 0;
    // A face the detector reported for image imageIndex, after the filter.
    virtual void face(int32_t imageIndex, const ObservedFace& face) = 0;
};

// The observer installed, or null.
HitObserver* CurrentHitObserver();

// Installs an observer for its lifetime, and puts back the one before.
class ScopedHitObserver {
public:
    explicit ScopedHitObserver(HitObserver& observer);
    ~ScopedHitObserver();
    ScopedHitObserver(const ScopedHitObserver&) = delete;
    ScopedHitObserver& operator=(const ScopedHitObserver&) = delete;

private:
    HitObserver* mPrevious;
};

} // namespace DetectionUtils
