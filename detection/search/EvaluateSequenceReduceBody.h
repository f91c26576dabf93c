// The body of the parallel row scan of one classifier at one scale: each
// copy evaluates its rows into its own hit list; joining appends the right
// copy's hits to the left one's, so the joined list runs top to bottom.
#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include <boost/function.hpp>

#include "detection/base/Geometry.h"
#include "detection/cascade/CSamplingFn.h"
#include "detection/cascade/EvaluateSequence.h"
#include "detection/cascade/SearchContext.h"
#include "detection/parallel/Range.h"

namespace DetectionUtils {

class VqIntegralClassifier;

// Evaluates the cols windows of the row at (originX, y), in chunks of at most
// kMaxSequenceWindows, into hits. With a stop flag, leaves the chunk loop as
// soon as the flag is set.
void evaluateRowInChunks(const VqIntegralClassifier& classifier, int32_t originX, int32_t y, int32_t cols,
                         const SearchContext& context, std::vector<EvaluateSequenceHit>& hits,
                         const std::atomic<bool>* stop);

class EvaluateSequenceReduceBody {
public:
    // What all bodies of one scale share; the counter and the flag are
    // updated atomically.
    struct SharedState {
        const boost::function<bool(double)>* progress = nullptr;   // may be empty
        std::atomic<int64_t> windowCounter{0};
        std::atomic<bool> stop{false};
        const CSamplingFn* samplingFn = nullptr;                    // progressAt of the context's scale
        int64_t progressInterval = 0;
    };

    EvaluateSequenceReduceBody(const VqIntegralClassifier& classifier, const IntPoint& origin, int32_t cols,
                               const SearchContext& context, SharedState& shared);
    EvaluateSequenceReduceBody(EvaluateSequenceReduceBody& from, MORVThreading::Split);

    // Evaluates the rows [begin, end), top to bottom.
    void operator()(const MORVThreading::Range& rows);
    void join(EvaluateSequenceReduceBody& right);

    std::vector<EvaluateSequenceHit> hits;

private:
    const VqIntegralClassifier* mClassifier;
    IntPoint mOrigin;
    int32_t mCols;
    const SearchContext* mContext;
    SharedState* mShared;
};

} // namespace DetectionUtils
