/*
 * Hands out a stream's bytes in order, singly or in blocks, through one refill routine. Get and
 * Read take from the buffer and call Pull when it runs empty; Pull reads the descriptor, after
 * WaitForData where a stop is to be heeded, or uses fread where there is no descriptor. The end,
 * an error and a stop are each remembered, and after one of them Pull returns 0 without touching
 * the stream again. Nothing here is locked, so an object belongs to one thread at a time.
 */
#include "host/tools/StreamBytes.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

namespace VexluneHostTool {

namespace {

constexpr size_t kBufferBytes = 65536;

} // namespace

StreamBytes::StreamBytes(FILE* file, bool owned, const std::atomic<int>* stop)
    : mFile(file), mOwned(owned), mStop(stop), mBuffer(kBufferBytes)
{
    mDescriptor = file != nullptr ? ::fileno(file) : -1;
    if (mDescriptor >= 0) {
        struct stat info;
        // WaitForData reads mStop unchecked, so mWaited must stay false for a null flag.
        mWaited = stop != nullptr && ::fstat(mDescriptor, &info) == 0 && !S_ISREG(info.st_mode);
        const off_t at = ::lseek(mDescriptor, 0, SEEK_CUR);
        mStart = at >= 0 ? static_cast<int64_t>(at) : -1;
    } else if (file != nullptr) {
        const long at = std::ftell(file);
        mStart = at >= 0 ? at : -1;
    }
}

StreamBytes::~StreamBytes()
{
    if (mFile != nullptr && mOwned)
        std::fclose(mFile);
}

int64_t StreamBytes::Position() const
{
    // Counts from the bytes handed out, so bytes read ahead into the buffer do not move it.
    return mStart >= 0 ? mStart + mTaken : -1;
}

bool StreamBytes::WaitForData()
{
    for (;;) {
        struct pollfd wait = {mDescriptor, POLLIN, 0};
        const int ready = ::poll(&wait, 1, kWaitMilliseconds);
        // Data, the end (POLLHUP) or an error: the read tells which.
        if (ready > 0 || (ready < 0 && errno != EINTR))
            return true;
        // The flag is looked at only after a wait that timed out or was interrupted, so data that
        // is ready wins over a stop.
        if (mStop->load(std::memory_order_relaxed) != 0) {
            mStopped = true;
            return false;
        }
    }
}

size_t StreamBytes::Pull(uint8_t* to, size_t size)
{
    if (mEnd || mStopped || mError != 0 || mFile == nullptr)
        return 0;
    if (mDescriptor < 0) {
        // fread may fail without setting errno; a zero left here becomes EIO, so that mError still
        // marks the failure.
        errno = 0;
        const size_t got = std::fread(to, 1, size, mFile);
        if (got == 0) {
            if (std::ferror(mFile))
                mError = errno != 0 ? errno : EIO;
            else
                mEnd = true;
        }
        return got;
    }
    for (;;) {
        if (mWaited && !WaitForData())
            return 0;
        const ssize_t got = ::read(mDescriptor, to, size);
        if (got > 0)
            return static_cast<size_t>(got);
        if (got == 0) {
            mEnd = true;
            return 0;
        }
        if (errno == EAGAIN && !mWaited) {
            // A descriptor left non-blocking by the caller: wait for data
            // rather than spin (a waited stream waits at the loop's top).
            struct pollfd wait = {mDescriptor, POLLIN, 0};
            ::poll(&wait, 1, -1);
        } else if (errno != EINTR && errno != EAGAIN) {
            mError = errno;
            return 0;
        }
    }
}

int StreamBytes::Get()
{
    if (mAt == mFilled) {
        mAt = 0;
        mFilled = Pull(mBuffer.data(), mBuffer.size());
        if (mFilled == 0)
            return EOF;
    }
    ++mTaken;
    return mBuffer[mAt++];
}

size_t StreamBytes::Read(uint8_t* out, size_t size)
{
    size_t done = 0;
    while (done < size) {
        if (mAt == mFilled) {
            // A large read goes straight into out; a small one through the
            // buffer.
            if (size - done >= mBuffer.size()) {
                // Pull may return less than asked: of 100000 bytes wanted, a first 40000 land in
                // out, and the remaining 60000, fewer than the buffer's 65536, go through the
                // buffer.
                const size_t got = Pull(out + done, size - done);
                if (got == 0)
                    break;
                done += got;
                continue;
            }
            mAt = 0;
            mFilled = Pull(mBuffer.data(), mBuffer.size());
            if (mFilled == 0)
                break;
        }
        const size_t n = std::min(size - done, mFilled - mAt);
        std::memcpy(out + done, mBuffer.data() + mAt, n);
        mAt += n;
        done += n;
    }
    mTaken += static_cast<int64_t>(done);
    return done;
}

} // namespace VexluneHostTool
