/*
 * Scans a list of jobs, each a grid of windows for one classifier at one scale, and hands out the
 * hits job by job and top to bottom. After add has queued the jobs, run either walks them on the
 * calling thread or cuts them into bands of rows that pool threads take from a shared counter.
 * Each band collects its own hits, which are delivered only after the scan, so the order does not
 * depend on the threads. In both ways RowBatch gathers rows into segments for evaluation, and a
 * stop or failure keeps the hits of the jobs before it.
 */
#include "detection/search/ScanPlan.h"

#include <algorithm>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>

#include "MORVThreading/QueuedAsyncThreadedExecutor.h"
#include "MORVThreading/ThreadPoolManagement.h"

namespace DetectionUtils {

namespace {

// A band holds about this many windows, fewer when the image is small for
// the pool (at least one row).
constexpr int64_t kBandWindows = 16384;
// Keeps bands from becoming so small that handing them out costs more than scanning them.
constexpr int64_t kMinBandWindows = 1024;
// Bands a thread gets on average at least, for the balance at the end.
constexpr int64_t kBandsPerThread = 12;

// Lowers value to at most job.
void lowerTo(std::atomic<int32_t>& value, int32_t job)
{
    // A failed exchange reloads cur, so the loop ends as soon as another thread has stored
    // something as low. If one thread brings 3 and another 2, the result is 2 in either order.
    int32_t cur = value.load(std::memory_order_relaxed);
    while (job < cur && !value.compare_exchange_weak(cur, job, std::memory_order_relaxed)) {
    }
}

} // namespace

// Keeps pointers to its arguments, so the classifier, context and hit list must outlive the batch.
RowBatch::RowBatch(const VqIntegralClassifier& classifier, const SearchContext& context, int32_t originX,
                   int32_t cols, std::vector<EvaluateSequenceHit>& hits)
    : mClassifier(&classifier), mContext(&context), mOriginX(originX), mCols(cols), mHits(&hits)
{
}

void RowBatch::addRow(int32_t y)
{
    // 64-bit positions: the step after the last chunk is never formed in 32 bits.
    for (int64_t first = 0; first < mCols; first += kMaxSequenceWindows) {
        const int64_t x = mOriginX + first * static_cast<int64_t>(mContext->step.x);
        const int32_t n = static_cast<int32_t>(std::min<int64_t>(mCols - first, kMaxSequenceWindows));
        // A segment takes n + 1 index slots; when they would not fit beside the waiting segments,
        // those are evaluated first. Rows therefore stay pending after addRow, and the callers
        // flush once after the last one.
        if (mIndices + n + 1 > kMaxSegmentIndices)
            flush();
        mSegments[mCount].position = IntPoint(static_cast<int32_t>(x), y);
        mSegments[mCount].count = n;
        ++mCount;
        mIndices += n + 1;
    }
}

void RowBatch::flush()
{
    if (mCount == 0)
        return;
    const int32_t count = mCount;
    // Reset before the evaluation, so that if it throws the batch is already empty and the same
    // segments are not evaluated again.
    mCount = 0;
    mIndices = 0;
    EvaluateSegments(*mClassifier, mSegments, count, *mContext, *mHits);
}

void evaluateRowInChunks(const VqIntegralClassifier& classifier, int32_t originX, int32_t y, int32_t cols,
                         const SearchContext& context, std::vector<EvaluateSequenceHit>& hits)
{
    RowBatch batch(classifier, context, originX, cols, hits);
    batch.addRow(y);
    batch.flush();
}

void ScanPlan::clear()
{
    mJobs.clear();
    mWindowsBefore.clear();
}

void ScanPlan::add(const Job& job)
{
    // The number of windows in all jobs before this one, which jobAt searches. Jobs of 100 x 50
    // and 40 x 20 windows start at 0 and 5000, and a third at 5800. The product is formed in 64
    // bits.
    const int64_t before =
        mJobs.empty() ? 0 : mWindowsBefore.back() + int64_t(mJobs.back().cols) * mJobs.back().rows;
    mJobs.push_back(job);
    mWindowsBefore.push_back(before);
}

void ScanPlan::run(const HitFunction& hitFunction, ScanProgress& progress)
{
    // An interrupted walk in order leaves the counter at or above the interval, and the interval
    // may have changed since the last run; in such cases counting starts afresh.
    if (progress.windowCounter < 0 || progress.windowCounter >= progress.interval)
        progress.windowCounter = 0;
    if (mJobs.empty())
        return;
    // Where the work would not be spread (a pool of one thread, or a caller
    // that asked for its searches to stay on its own thread) the plain walk
    // in order does the same.
    if (!MORVThreading::CreateQueuedAsyncThreadedExecutor(-1, false)->IsThreaded())
        runInOrder(hitFunction, progress);
    else
        runParallel(hitFunction, progress);
}

void ScanPlan::runInOrder(const HitFunction& hitFunction, ScanProgress& progress)
{
    std::vector<EvaluateSequenceHit> hits;
    for (const Job& job : mJobs) {
        hits.clear();
        RowBatch batch(*job.classifier, job.context, job.origin.x, job.cols, hits);
        for (int32_t r = 0; r < job.rows; ++r) {
            // The whole row is counted before it is evaluated. With 300 columns and an interval of
            // 1000, the fourth row brings 1200 and a call, and the count restarts at 0, not at
            // 200.
            progress.windowCounter += job.cols;
            if (progress.windowCounter >= progress.interval) {
                if (progress.progress && !progress.progress->empty() &&
                    !(*progress.progress)(progress.samplingFn->progressAt(job.context.scale)))
                    throw Interrupted();
                progress.windowCounter = 0;
            }
            const int64_t y = job.origin.y + static_cast<int64_t>(r) * job.context.step.y;
            batch.addRow(static_cast<int32_t>(y));
        }
        batch.flush();
        // Hits go out only once the whole job is scanned, so an interruption or failure inside a
        // job delivers none of its hits, just as in the parallel scan.
        if (hitFunction) {
            for (const EvaluateSequenceHit& hit : hits)
                hitFunction(hit.confidence, hit.bounds, hit.detectorId);
        }
    }
}

void ScanPlan::makeBands()
{
    const int64_t total = mWindowsBefore.back() + int64_t(mJobs.back().cols) * mJobs.back().rows;
    const int64_t threads = std::max(1, MORVThreading::ThreadPoolManagement::ThreadCount());
    // With 4 threads the total is divided by 48: 240,000 windows give bands of 5000, 1,200,000
    // would give 25,000 and are held to 16,384, and 24,000 would give 500 and are raised to 1024.
    const int64_t target = std::max(kMinBandWindows, std::min(kBandWindows, total / (threads * kBandsPerThread)));

    size_t count = 0;
    mFirstBand.assign(mJobs.size() + 1, 0);
    for (size_t j = 0; j < mJobs.size(); ++j) {
        const Job& job = mJobs[j];
        // A target of 5000 with 300 columns gives 16 rows a band; a row wider than the target
        // still makes a band of its own.
        const int64_t rowsPerBand = std::max<int64_t>(1, target / std::max(1, job.cols));
        mFirstBand[j] = static_cast<int32_t>(count);
        for (int64_t r = 0; r < job.rows; r += rowsPerBand) {
            // Existing bands are reused, since their cleared hit lists keep their memory.
            if (mBands.size() <= count)
                mBands.emplace_back();
            Band& band = mBands[count++];
            band.job = static_cast<int32_t>(j);
            band.firstRow = static_cast<int32_t>(r);
            band.rowCount = static_cast<int32_t>(std::min<int64_t>(rowsPerBand, job.rows - r));
            band.error = nullptr;
            band.hits.clear();
        }
    }
    // One entry past the last job, so that the bands of job j run from mFirstBand[j] up to
    // mFirstBand[j + 1] for every j.
    mFirstBand[mJobs.size()] = static_cast<int32_t>(count);
    mBands.resize(count);

    mOrder.resize(count);
    for (size_t b = 0; b < count; ++b)
        mOrder[b] = static_cast<int32_t>(b);
    auto windows = [this](int32_t b) {
        return int64_t(mBands[static_cast<size_t>(b)].rowCount) * mJobs[static_cast<size_t>(mBands[static_cast<size_t>(b)].job)].cols;
    };
    // Large bands go first, leaving small ones to even out the threads at the end. The stable sort
    // keeps bands of equal size in job order, so earlier jobs tend to finish first.
    std::stable_sort(mOrder.begin(), mOrder.end(), [&](int32_t a, int32_t b) { return windows(a) > windows(b); });
}

int32_t ScanPlan::jobAt(int64_t windowsDone) const
{
    // The last job starting before the count.
    const auto it = std::lower_bound(mWindowsBefore.begin(), mWindowsBefore.end(), windowsDone);
    // With jobs starting at 0, 5000 and 5800, a count of 5000 still belongs to job 0 and 5001 to
    // job 1.
    return it == mWindowsBefore.begin() ? 0 : static_cast<int32_t>(it - mWindowsBefore.begin()) - 1;
}

void ScanPlan::scanBand(Band& band, Shared& shared) const
{
    const Job& job = mJobs[static_cast<size_t>(band.job)];
    const ScanProgress& progress = *shared.progress;
    RowBatch batch(*job.classifier, job.context, job.origin.x, job.cols, band.hits);
    for (int32_t r = band.firstRow; r < band.firstRow + band.rowCount; ++r) {
        // Checked at every row, so bands of a job that will not be delivered end early, while
        // earlier jobs run to completion. The rows left unflushed do not matter, because the limit
        // only goes down.
        if (band.job >= shared.limit())
            return;
        const int64_t counted = shared.windowCounter.fetch_add(job.cols, std::memory_order_relaxed) + job.cols;
        shared.windowsDone.fetch_add(job.cols, std::memory_order_relaxed);
        if (counted >= progress.interval) {
            if (progress.progress && !progress.progress->empty()) {
                // One call at a time, each with the count as it stands then:
                // the values never go down.
                std::lock_guard<std::mutex> lock(shared.progressMutex);
                // The job is derived from the total count and not from this band, since bands run
                // out of order. If a band of job 7 gets the refusal while the count lies in job 2,
                // jobs 0 and 1 are still delivered.
                const int32_t at = jobAt(shared.windowsDone.load(std::memory_order_relaxed));
                if (!(*progress.progress)(progress.samplingFn->progressAt(mJobs[static_cast<size_t>(at)].context.scale)))
                    lowerTo(shared.stopJob, at);
            }
            // Also drops what other threads have counted in the meantime, so the interval is
            // approximate when several threads scan.
            shared.windowCounter.store(0, std::memory_order_relaxed);
        }
        const int64_t y = job.origin.y + static_cast<int64_t>(r) * job.context.step.y;
        batch.addRow(static_cast<int32_t>(y));
    }
    batch.flush();
}

// Takes bands in the plan's order until none is left.
class ScanPlan::Body {
public:
    Body(ScanPlan& plan, Shared& shared) : mPlan(&plan), mShared(&shared) {}

    void operator()() const
    {
        ScanPlan& plan = *mPlan;
        Shared& shared = *mShared;
        const int32_t count = static_cast<int32_t>(plan.mOrder.size());
        for (;;) {
            // Each value is handed out once, so a band and its hit list belong to a single thread
            // during the scan.
            const int32_t k = shared.nextBand.fetch_add(1, std::memory_order_relaxed);
            if (k >= count)
                return;
            Band& band = plan.mBands[static_cast<size_t>(plan.mOrder[static_cast<size_t>(k)])];
            try {
                plan.scanBand(band, shared);
            } catch (...) {
                // Kept for the calling thread to rethrow. The loop goes on, because bands of
                // earlier jobs may still be waiting and their hits are owed.
                band.error = std::current_exception();
                lowerTo(shared.errorJob, band.job);
            }
        }
    }

private:
    ScanPlan* mPlan;
    Shared* mShared;
};

void ScanPlan::runParallel(const HitFunction& hitFunction, ScanProgress& progress)
{
    makeBands();
    Shared shared;
    shared.progress = &progress;
    shared.windowCounter.store(progress.windowCounter);

    std::shared_ptr<MORVThreading::QueuedAsyncThreadedExecutor> executor =
        MORVThreading::CreateQueuedAsyncThreadedExecutor(-1, false);
    // Copies of the body all point to this plan and to the local shared state, so no task may
    // outlive this call; RunAndWait is relied on for that.
    const Body body(*this, shared);
    std::function<void()> take = [body]() { body(); };
    const int32_t threads = MORVThreading::ThreadPoolManagement::ThreadCount();
    // One task fewer than there are threads or bands, as RunAndWait takes the last: 8 threads and
    // 3 bands post 2.
    for (int32_t t = 1; t < threads && t < static_cast<int32_t>(mBands.size()); ++t)
        executor->Post(take);
    executor->RunAndWait(take);
    progress.windowCounter = shared.windowCounter.load();

    // Every job before the first stopped or failed one is complete.
    const int32_t limit = std::min(shared.limit(), static_cast<int32_t>(mJobs.size()));
    for (int32_t j = 0; j < limit; ++j)
        deliver(j, hitFunction);
    if (limit == static_cast<int32_t>(mJobs.size()))
        return;
    // When the same job was both stopped and failed, the interruption wins.
    if (shared.stopJob.load() == limit)
        throw Interrupted();
    // Goes through the job's bands from the top, so the failure rethrown is the topmost one
    // recorded, whichever happened first.
    for (int32_t b = mFirstBand[static_cast<size_t>(limit)]; b < mFirstBand[static_cast<size_t>(limit) + 1]; ++b) {
        if (mBands[static_cast<size_t>(b)].error)
            std::rethrow_exception(mBands[static_cast<size_t>(b)].error);
    }
}

void ScanPlan::deliver(int32_t job, const HitFunction& hitFunction) const
{
    if (!hitFunction)
        return;
    // mBands is in row order whatever order mOrder had them scanned in, so the hits come out top
    // to bottom.
    for (int32_t b = mFirstBand[static_cast<size_t>(job)]; b < mFirstBand[static_cast<size_t>(job) + 1]; ++b) {
        for (const EvaluateSequenceHit& hit : mBands[static_cast<size_t>(b)].hits)
            hitFunction(hit.confidence, hit.bounds, hit.detectorId);
    }
}

} // namespace DetectionUtils
