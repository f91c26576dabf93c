/*
 * Scans the rows of one classifier at one scale, with the row range divided among bodies that each
 * collect hits in a list of their own. The bodies affect each other only through SharedState: its
 * counter decides when progress is reported, and its stop flag, set by a refused progress call or
 * an exception, ends the others at their next row or chunk. The context and the shared state are
 * held by pointer and must outlive every body.
 */
#include "detection/search/EvaluateSequenceReduceBody.h"

#include <algorithm>

namespace DetectionUtils {

void evaluateRowInChunks(const VqIntegralClassifier& classifier, int32_t originX, int32_t y, int32_t cols,
                         const SearchContext& context, std::vector<EvaluateSequenceHit>& hits,
                         const std::atomic<bool>* stop)
{
    // 64-bit positions: the step after the last chunk is never formed in 32 bits.
    for (int64_t first = 0; first < cols; first += kMaxSequenceWindows) {
        if (stop && stop->load(std::memory_order_relaxed))
            return;
        const int64_t x = originX + first * static_cast<int64_t>(context.step.x);
        const int32_t n = static_cast<int32_t>(std::min<int64_t>(cols - first, kMaxSequenceWindows));
        EvaluateSequence(classifier, IntPoint(static_cast<int32_t>(x), y), n, context, hits);
    }
}

EvaluateSequenceReduceBody::EvaluateSequenceReduceBody(const VqIntegralClassifier& classifier,
                                                       const IntPoint& origin, int32_t cols,
                                                       const SearchContext& context, SharedState& shared)
    : mClassifier(&classifier), mOrigin(origin), mCols(cols), mContext(&context), mShared(&shared)
{
}

// The copy starts with an empty hit list; copying the hits found so far would deliver them twice
// after join.
EvaluateSequenceReduceBody::EvaluateSequenceReduceBody(EvaluateSequenceReduceBody& from, MORVThreading::Split)
    : mClassifier(from.mClassifier), mOrigin(from.mOrigin), mCols(from.mCols), mContext(from.mContext),
      mShared(from.mShared)
{
}

void EvaluateSequenceReduceBody::operator()(const MORVThreading::Range& rows)
{
    SharedState& shared = *mShared;
    try {
        for (int32_t r = rows.begin; r < rows.end; ++r) {
            if (shared.stop.load(std::memory_order_relaxed))
                return;
            // fetch_add returns the value before the addition, so mCols is added again to get this
            // row's total. With a count of 900, an interval of 1000 and 136 columns, the total is
            // 1036: progress is called and the count restarts at 0, dropping the surplus 36.
            const int64_t counted = shared.windowCounter.fetch_add(mCols, std::memory_order_relaxed) + mCols;
            if (counted >= shared.progressInterval) {
                if (shared.progress && !shared.progress->empty()) {
                    // After a false answer the row just counted is not evaluated either, since
                    // evaluateRowInChunks tests the flag before its first chunk.
                    if (!(*shared.progress)(shared.samplingFn->progressAt(mContext->scale)))
                        shared.stop.store(true, std::memory_order_relaxed);
                }
                shared.windowCounter.store(0, std::memory_order_relaxed);
            }
            const int64_t y = mOrigin.y + static_cast<int64_t>(r) * mContext->step.y;
            evaluateRowInChunks(*mClassifier, mOrigin.x, static_cast<int32_t>(y), mCols, *mContext, hits,
                                &shared.stop);
        }
    } catch (...) {
        // The other pieces stop early; the reduce rethrows on the search thread.
        shared.stop.store(true, std::memory_order_relaxed);
        throw;
    }
}

void EvaluateSequenceReduceBody::join(EvaluateSequenceReduceBody& right)
{
    // Keeps the order top to bottom as long as right covers the rows below this body's.
    hits.insert(hits.end(), right.hits.begin(), right.hits.end());
}

} // namespace DetectionUtils
