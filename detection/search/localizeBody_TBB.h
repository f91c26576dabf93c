// The reduce body of the parallel hit refinement: refines the stored hits of
// the indices of its range into its own result list.
#pragma once

#include <iterator>

#include "detection/base/Hit.h"
#include "detection/parallel/Range.h"
#include "detection/search/CHitGroups.h"
#include "detection/search/CObjectDetector.h"

namespace DetectionUtils {

template <class View>
class localizeBody_TBB {
public:
    localizeBody_TBB(const HitList* hitList, const CObjectDetector* det, const View* v)
        : hits(hitList), detector(det), view(v)
    {
    }
    // A split copy starts without results.
    localizeBody_TBB(localizeBody_TBB& from, MORVThreading::Split)
        : hits(from.hits), detector(from.detector), view(from.view)
    {
    }

    void operator()(const MORVThreading::Range& range)
    {
        for (int32_t i = range.begin; i < range.end; ++i) {
            // The i-th stored hit, found from the start of the list.
            HitList::const_iterator it = hits->begin();
            std::advance(it, i);
            const Hit& stored = *it;
            if (!CHitAnalyzer::needsRefinement(stored))
                continue;
            Hit work = stored;
            detector->localizeHit(*view, stored, work, result);
        }
    }

    // Appends copies of the right body's results.
    void join(localizeBody_TBB& right) { result.insert(result.end(), right.result.begin(), right.result.end()); }

    HitList result;
    const HitList* hits;
    const CObjectDetector* detector;
    const View* view;
};

} // namespace DetectionUtils
