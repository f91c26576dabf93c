/*
 * Keeps the hits of each image free of weaker neighbours. add compares a new hit with the stored
 * ones of the same image through similar, and either rejects it or lets it replace all it
 * resembles.
 */
#include "detection/search/CHitGroups.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

namespace DetectionUtils {

namespace {

IntRect boxOf(const Hit& h)
{
    return IntRect{h.x0, h.y0, h.x1, h.y1};
}

// |sumA - sumB| < 1.5 * max(sideA, sideB), all in 32-bit arithmetic first and
// compared in double.
bool closeOnAxis(int32_t a0, int32_t a1, int32_t b0, int32_t b1)
{
    // The sums are twice the centres, hence 1.5 for three quarters. Sides 0..40 and 50..90 differ
    // by 100, not below 60, so they are not close.
    const int32_t diff = wrapSub(wrapAdd(a0, a1), wrapAdd(b0, b1));
    const int32_t side = std::max(wrapSub(a1, a0), wrapSub(b1, b0));
    return std::fabs(static_cast<double>(diff)) < 1.5 * static_cast<double>(side);
}

} // namespace

const HitList& emptyHitList()
{
    static const HitList* empty = new HitList;
    return *empty;
}

void CHitGroups::reset()
{
    mHitsByImage.clear();
}

bool CHitGroups::similar(const IntRect& a, const IntRect& b)
{
    if (!closeOnAxis(a.x0, a.x1, b.x0, b.x1))
        return false;
    return closeOnAxis(a.y0, a.y1, b.y0, b.y1);
}

bool CHitGroups::similar(const Hit& a, const Hit& b)
{
    return similar(boxOf(a), boxOf(b));
}

bool CHitGroups::add(const Hit& hit)
{
    auto found = mHitsByImage.find(hit.imageIndex);
    if (found == mHitsByImage.end()) {
        mHitsByImage[hit.imageIndex].push_back(hit);
        return true;
    }
    HitList& list = found->second;
    std::vector<HitList::iterator> displaced;
    for (auto it = list.begin(); it != list.end(); ++it) {
        if (!similar(hit, *it))
            continue;
        // An equal score does not reject the new hit. Erasing waits until the scan is over, so a
        // rejection leaves the list untouched.
        if (hit.score < it->score)
            return false;
        displaced.push_back(it);
    }
    for (HitList::iterator it : displaced)
        list.erase(it);
    list.push_back(hit);
    return true;
}

const HitList& CHitGroups::find(int32_t imageIndex) const
{
    auto found = mHitsByImage.find(imageIndex);
    if (found == mHitsByImage.end())
        return emptyHitList();
    return found->second;
}

} // namespace DetectionUtils
