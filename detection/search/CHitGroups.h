// The hits of a detector per image, with overlapping hits reduced to the best
// of each neighbourhood.
#pragma once

#include <cstdint>
#include <list>
#include <map>

#include "detection/base/Geometry.h"
#include "detection/base/Hit.h"

namespace DetectionUtils {

using HitList = std::list<Hit>;

class CHitGroups {
public:
    // Drops the hits of every image.
    void reset();

    // Offers a hit: it is stored (answer true) unless a similar stored hit of
    // its image scores higher; when stored, it displaces every similar stored
    // hit and is appended at the end of its image's list.
    bool add(const Hit& hit);

    // The stored hits of an image in insertion order; the shared empty list
    // for an image without entry. References stay valid until the record is
    // erased or the groups are reset.
    const HitList& find(int32_t imageIndex) const;

    // The proximity test of two boxes: centres closer than three quarters of
    // the larger width and of the larger height.
    static bool similar(const IntRect& a, const IntRect& b);
    static bool similar(const Hit& a, const Hit& b);

private:
    std::map<int32_t, HitList> mHitsByImage;
};

// The empty hit list shared by the whole module; never destroyed, so that it
// outlives every detector.
const HitList& emptyHitList();

} // namespace DetectionUtils
