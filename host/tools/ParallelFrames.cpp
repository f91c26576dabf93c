#include "host/tools/ParallelFrames.h"

#include <condition_variable>
#include <deque>
#include <exception>
#include <map>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

#include "host/tools/ReadAheadSource.h"

namespace VexluneHostTool {

namespace {

struct Job {
    int64_t frame;
    std::vector<uint8_t> bgra;
};

// The objects' threads, their queues and the outcomes waiting for their
// commit, all under one mutex.
class FrameWorkers {
public:
    FrameWorkers(std::vector<std::unique_ptr<FacesPlugin>>& objects, const FrameAnalysis& analyse)
        : mAnalyse(analyse), mQueues(objects.size()), mWaiting(objects.size()), mWake(objects.size())
    {
        try {
            for (size_t w = 0; w < objects.size(); ++w)
                mThreads.emplace_back(&FrameWorkers::Work, this, w, objects[w].get());
        } catch (const std::system_error&) {
            // A process limit: the objects whose threads started do the work
            // (none: the caller's thread does it with the first object).
        } catch (...) {
            Stop();
            throw;
        }
    }

    // The objects at work: those whose threads started.
    size_t Count() const { return mThreads.size(); }
    ~FrameWorkers() { Stop(); }

    // The buffer of a frame analysed earlier, to read the next one into.
    std::vector<uint8_t> SpareBuffer()
    {
        std::lock_guard<std::mutex> lock(mMutex);
        std::vector<uint8_t> buffer;
        if (!mSpare.empty()) {
            buffer.swap(mSpare.back());
            mSpare.pop_back();
        }
        return buffer;
    }

    // The object that takes a new run: the one with the fewest frames
    // waiting (the first of those).
    size_t LeastBusy()
    {
        std::lock_guard<std::mutex> lock(mMutex);
        size_t best = 0;
        for (size_t w = 1; w < mThreads.size(); ++w)
            if (mWaiting[w] < mWaiting[best])
                best = w;
        return best;
    }

    // Both counts rise under the same lock as the push, so a worker cannot lower them before they
    // are raised. Each object has its own condition variable with one waiting thread, so
    // notify_one is enough.
    void Hand(size_t worker, int64_t frame, std::vector<uint8_t>&& bgra)
    {
        {
            std::lock_guard<std::mutex> lock(mMutex);
            mQueues[worker].push_back(Job{frame, std::move(bgra)});
            ++mWaiting[worker];
            ++mInFlight;
        }
        mWake[worker].notify_one();
    }

    // Commits the outcomes that are next in frame order until room says
    // there is room for what the caller wants; rethrows an analysis' failure.
    template <class Room>
    void CommitUntil(int64_t& nextCommit, const FrameCommit& commit, Room room)
    {
        std::unique_lock<std::mutex> lock(mMutex);
        for (;;) {
            // Checked before anything is committed: a failed frame never enters mDone, so
            // nextCommit could not move past it and the wait below might not end.
            if (mError)
                std::rethrow_exception(mError);
            std::vector<std::pair<int64_t, FrameOutcome>> ready;
            // Stops at the first gap: with nextCommit 5 and frames 5, 6 and 8 done, 5 and 6 are
            // taken and 8 stays until 7 arrives.
            while (!mDone.empty() && mDone.begin()->first == nextCommit) {
                ready.emplace_back(nextCommit, std::move(mDone.begin()->second));
                mDone.erase(mDone.begin());
                ++nextCommit;
            }
            if (!ready.empty()) {
                // The commits run without the lock so that workers can go on storing outcomes.
                // More may have arrived meanwhile, hence the new round before room is asked.
                lock.unlock();
                for (auto& r : ready)
                    commit(r.first, std::move(r.second));
                lock.lock();
                continue;
            }
            if (room(mInFlight))
                return;
            mProgress.wait(lock);
        }
    }

    // Drops the frames not yet begun and joins the threads.
    void Stop()
    {
        {
            // Clearing the queues together with setting mClosing makes idle workers leave at once;
            // a frame already being analysed is finished before its thread is joined.
            std::lock_guard<std::mutex> lock(mMutex);
            mClosing = true;
            for (std::deque<Job>& queue : mQueues)
                queue.clear();
        }
        for (std::condition_variable& wake : mWake)
            wake.notify_all();
        for (std::thread& t : mThreads)
            if (t.joinable())
                t.join();
    }

private:
    void Work(size_t w, FacesPlugin* object)
    {
        for (;;) {
            Job job;
            {
                std::unique_lock<std::mutex> lock(mMutex);
                // Woken by a new job or by closing; an empty queue after the wait can only mean
                // closing.
                mWake[w].wait(lock, [&] { return mClosing || !mQueues[w].empty(); });
                if (mQueues[w].empty())
                    return;
                job = std::move(mQueues[w].front());
                mQueues[w].pop_front();
            }
            FrameOutcome outcome;
            std::exception_ptr error;
            // An exception leaving a thread's function would end the process, so it is carried to
            // the calling thread instead. Only the first one is kept.
            try {
                outcome = mAnalyse(*object, job.frame, job.bgra);
            } catch (...) {
                error = std::current_exception();
            }
            {
                std::lock_guard<std::mutex> lock(mMutex);
                if (error && !mError)
                    mError = error;
                if (!error)
                    mDone.emplace(job.frame, std::move(outcome));
                // The buffer goes back and the counts fall even when the analysis failed.
                mSpare.push_back(std::move(job.bgra));
                --mWaiting[w];
                --mInFlight;
            }
            mProgress.notify_one();
        }
    }

    const FrameAnalysis& mAnalyse;
    std::mutex mMutex;
    std::condition_variable mProgress;
    std::vector<std::deque<Job>> mQueues;
    std::vector<size_t> mWaiting; // per object: frames queued or being analysed
    std::vector<std::condition_variable> mWake;
    size_t mInFlight = 0;
    std::map<int64_t, FrameOutcome> mDone;
    std::vector<std::vector<uint8_t>> mSpare;
    std::exception_ptr mError;
    bool mClosing = false;
    // Started in the constructor's body, when all the members the threads use exist.
    std::vector<std::thread> mThreads;
};

} // namespace

int64_t RunFramesInParallel(FrameSource& source, std::vector<std::unique_ptr<FacesPlugin>>& objects,
                            int64_t runLength, const FrameAnalysis& analyse, const FrameCommit& commit)
{
    ReadAheadSource ahead(source);
    FrameWorkers workers(objects, analyse);
    int64_t frame = 0;
    if (workers.Count() == 0) {
        std::vector<uint8_t> bgra;
        for (; ahead.Next(bgra); ++frame)
            commit(frame, analyse(*objects.front(), frame, bgra));
        return frame;
    }
    const size_t maxInFlight = kFramesPerObject * workers.Count();
    const int64_t window = kCommitWindow * static_cast<int64_t>(workers.Count());
    int64_t nextCommit = 0;
    size_t worker = 0;
    for (;;) {
        // While the source has no frame for them (a pipe that pauses), the
        // frames analysed are committed as they come.
        while (!ahead.AwaitFrame(kCommitPause))
            workers.CommitUntil(nextCommit, commit, [](size_t) { return true; });
        std::vector<uint8_t> bgra = workers.SpareBuffer();
        if (!ahead.Next(bgra))
            break;
        workers.CommitUntil(nextCommit, commit,
                            [&](size_t inFlight) { return inFlight < maxInFlight && frame - nextCommit < window; });
        if (frame % runLength == 0)
            worker = workers.LeastBusy();
        workers.Hand(worker, frame, std::move(bgra));
        ++frame;
    }
    workers.CommitUntil(nextCommit, commit, [&](size_t inFlight) { return inFlight == 0 && nextCommit == frame; });
    return frame;
}

} // namespace VexluneHostTool
