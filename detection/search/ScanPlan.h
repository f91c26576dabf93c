// The window scan of one image as one piece of parallel work: every
// (classifier, scale) of the search is a job, cut into bands of rows; the
// bands of all jobs are spread over the pool together, the largest first, so
// that no thread waits at the end of each scale. The hits are handed on in
// the order of a scan of one scale after the other: job by job, each job's
// rows top to bottom.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <exception>
#include <limits>
#include <mutex>
#include <vector>

#include <boost/function.hpp>

#include "detection/base/Geometry.h"
#include "detection/cascade/CSamplingFn.h"
#include "detection/cascade/EvaluateSequence.h"
#include "detection/cascade/SearchContext.h"

namespace DetectionUtils {

class VqIntegralClassifier;

// The rows of one job, evaluated a few at a time: each row in chunks of at
// most kMaxSequenceWindows windows from originX, as many chunks in one
// EvaluateSegments call as it takes; the hits go to hits in row order.
class RowBatch {
public:
    RowBatch(const VqIntegralClassifier& classifier, const SearchContext& context, int32_t originX, int32_t cols,
             std::vector<EvaluateSequenceHit>& hits);
    RowBatch(const RowBatch&) = delete;
    RowBatch& operator=(const RowBatch&) = delete;

    // Adds the row at y; evaluates the rows before it when it does not fit.
    void addRow(int32_t y);
    // Evaluates the rows added and not evaluated yet.
    void flush();

private:
    const VqIntegralClassifier* mClassifier;
    const SearchContext* mContext;
    int32_t mOriginX;
    int32_t mCols;
    std::vector<EvaluateSequenceHit>* mHits;
    int32_t mCount = 0;     // segments waiting
    int32_t mIndices = 0;   // their windows plus one index per segment
    RowSegment mSegments[kMaxSegmentIndices / 2];
};

// Evaluates the cols windows of the row at (originX, y), in chunks of at most
// kMaxSequenceWindows, into hits.
void evaluateRowInChunks(const VqIntegralClassifier& classifier, int32_t originX, int32_t y, int32_t cols,
                         const SearchContext& context, std::vector<EvaluateSequenceHit>& hits);

// What the scan counts for the progress function, shared by every band.
struct ScanProgress {
    const boost::function<bool(double)>* progress = nullptr;   // may be empty
    const CSamplingFn* samplingFn = nullptr;
    int64_t interval = 0;
    // Windows since the last progress call: the search's counter, carried in
    // and out of the scan.
    int64_t windowCounter = 0;
};

class ScanPlan {
public:
    // Thrown by run when the progress function answered false.
    class Interrupted {};

    // One classifier at one scale: rows 0 .. rows - 1 at origin.y + r * step.y,
    // each of cols windows from origin.x.
    struct Job {
        SearchContext context;
        const VqIntegralClassifier* classifier = nullptr;
        IntPoint origin{0, 0};
        int32_t cols = 0;
        int32_t rows = 0;
    };

    // Forgets the jobs (the hit lists keep their memory for the next image).
    void clear();
    void add(const Job& job);
    bool empty() const { return mJobs.empty(); }

    // Scans every job and hands the hits to hitFunction in job order. One
    // thread (an executor that is not threaded) scans the jobs one after the
    // other and hands on each job's hits as it ends. With threads, every band
    // is scanned first, and the hits go out after the scan. Either way:
    //  - when the progress function answers false, the job it stops at is
    //    the one the windows counted so far reach in job order (with one
    //    thread, the job being scanned); the values it is given are those of
    //    that job's scale;
    //  - the hits of the jobs before the first job stopped or failed are
    //    handed on (those jobs are scanned to their end, the later ones are
    //    left), then Interrupted is thrown or the failure rethrown.
    // So the result is that of the scan in job order, but for one case: when
    // a stop and a failure fall in the same job, the threaded scan throws
    // Interrupted, where the scan in order meets whichever of the two comes
    // first in the job's rows.
    void run(const HitFunction& hitFunction, ScanProgress& progress);

private:
    struct Band {
        int32_t job = 0;
        int32_t firstRow = 0;
        int32_t rowCount = 0;
        std::exception_ptr error;
        std::vector<EvaluateSequenceHit> hits;
    };

    // The state the bands share while they are scanned.
    struct Shared {
        ScanProgress* progress = nullptr;
        std::atomic<int64_t> windowCounter{0};
        std::atomic<int64_t> windowsDone{0};
        std::mutex progressMutex;
        // The first job stopped by the progress function, and the first one
        // a band of which failed; the bands of these and later jobs are left.
        std::atomic<int32_t> stopJob{std::numeric_limits<int32_t>::max()};
        std::atomic<int32_t> errorJob{std::numeric_limits<int32_t>::max()};
        std::atomic<int32_t> nextBand{0};
        int32_t limit() const
        {
            return std::min(stopJob.load(std::memory_order_relaxed), errorJob.load(std::memory_order_relaxed));
        }
    };

    class Body;

    void runInOrder(const HitFunction& hitFunction, ScanProgress& progress);
    void runParallel(const HitFunction& hitFunction, ScanProgress& progress);
    void makeBands();
    // Scans the band; leaves it before its end when its job or an earlier
    // one was stopped or failed.
    void scanBand(Band& band, Shared& shared) const;
    // The job that windowsDone windows, taken in job order, have reached.
    int32_t jobAt(int64_t windowsDone) const;
    void deliver(int32_t job, const HitFunction& hitFunction) const;

    std::vector<Job> mJobs;
    std::vector<int64_t> mWindowsBefore;   // per job, the windows of the jobs before it
    std::vector<int32_t> mFirstBand;       // per job, and one past the last job
    std::vector<Band> mBands;
    std::vector<int32_t> mOrder;           // band indices, the most windows first
};

} // namespace DetectionUtils
