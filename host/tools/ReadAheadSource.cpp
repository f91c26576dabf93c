/*
 * A reading thread pulls frames from the inner source into a bounded queue, and Next takes them
 * off in the same order. Both sides share the queue, the spare buffers and the end state under one
 * mutex, with one condition variable waking whichever side waits. After mEnded is set the thread
 * leaves the inner source alone, so its reports can then be asked for.
 */
#include "host/tools/ReadAheadSource.h"

namespace VexluneHostTool {

ReadAheadSource::ReadAheadSource(FrameSource& inner)
    : mInner(inner), mWidth(inner.Width()), mHeight(inner.Height()), mRateNum(inner.RateNumerator()),
      mRateDen(inner.RateDenominator()), mCountHint(inner.FrameCountHint())
{
    try {
        mThread = std::thread(&ReadAheadSource::Read, this);
    } catch (const std::system_error&) {
        // No thread to be had (a process limit): the frames are read on the
        // caller's thread instead, one at a time.
        mInline = true;
    }
}

ReadAheadSource::~ReadAheadSource()
{
    {
        std::lock_guard<std::mutex> lock(mMutex);
        mStop = true;
    }
    mChanged.notify_all();
    // The join waits for an inner Next in progress, so the inner source must outlive this object.
    if (mThread.joinable())
        mThread.join();
}

void ReadAheadSource::Read()
{
    for (;;) {
        std::vector<uint8_t> frame;
        {
            std::unique_lock<std::mutex> lock(mMutex);
            mChanged.wait(lock, [&] { return mStop || mReady.size() < kDepth; });
            if (mStop)
                return;
            if (!mSpare.empty()) {
                frame.swap(mSpare.back());
                mSpare.pop_back();
            }
        }
        bool got = false;
        std::exception_ptr error;
        try {
            // Read without the lock, so Next can take ready frames while a slow decode runs.
            got = mInner.Next(frame);
        } catch (...) {
            error = std::current_exception();
        }
        {
            std::lock_guard<std::mutex> lock(mMutex);
            if (got)
                mReady.push_back(std::move(frame));
            else {
                mEnded = true;
                mError = error;
            }
        }
        mChanged.notify_all();
        if (!got)
            return;
    }
}

bool ReadAheadSource::Next(std::vector<uint8_t>& bgra)
{
    if (mInline) {
        const bool got = mInner.Next(bgra);
        std::lock_guard<std::mutex> lock(mMutex);
        mEnded = !got;
        return got;
    }
    std::unique_lock<std::mutex> lock(mMutex);
    mChanged.wait(lock, [&] { return !mReady.empty() || mEnded; });
    // Frames queued before a failure are handed out first. The exception stays stored, so further
    // calls rethrow it.
    if (mReady.empty()) {
        if (mError)
            std::rethrow_exception(mError);
        return false;
    }
    // The caller's old buffer goes back to Read for its next frame, sparing an allocation.
    if (!bgra.empty())
        mSpare.push_back(std::move(bgra));
    bgra = std::move(mReady.front());
    mReady.pop_front();
    lock.unlock();
    mChanged.notify_all();
    return true;
}

bool ReadAheadSource::AwaitFrame(std::chrono::milliseconds timeout)
{
    if (mInline)
        return true;
    std::unique_lock<std::mutex> lock(mMutex);
    return mChanged.wait_for(lock, timeout, [&] { return !mReady.empty() || mEnded; });
}

std::string ReadAheadSource::FrameName(int64_t index) const
{
    // Asked once the frames are read: the inner source no longer changes.
    return mInner.FrameName(index);
}

std::vector<std::string> ReadAheadSource::Damage() const
{
    std::lock_guard<std::mutex> lock(mMutex);
    // Until the end is reached the reading thread may still be changing the inner source, so the
    // answer is empty.
    return mEnded ? mInner.Damage() : std::vector<std::string>();
}

std::string ReadAheadSource::Truncation() const
{
    std::lock_guard<std::mutex> lock(mMutex);
    return mEnded ? mInner.Truncation() : "";
}

} // namespace VexluneHostTool
