// The bytes of a stream read once from start to end (a file, a FIFO, a pipe,
// the standard input), through its descriptor and a buffer of its own. A
// stream that is not a regular file is waited on with poll() in short
// steps, so that a stop flag ends a wait for data that does not come (a
// producer that keeps its end open and sends nothing): the read then stops
// and Stopped() says so. While data keeps coming the reading goes on, stop or
// not. A stream without a descriptor (fmemopen) is read through stdio.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <vector>

namespace VexluneHostTool {

class StreamBytes {
public:
    // How long one wait for data lasts before the stop flag is looked at.
    static constexpr int kWaitMilliseconds = 100;

    // file: nothing of it may have been read through stdio yet (its buffer
    // must be empty: the bytes before are read with Read). owned: closed by
    // the destructor. stop: a flag that holds non-zero once a stop is asked,
    // or null.
    StreamBytes(FILE* file, bool owned, const std::atomic<int>* stop);
    ~StreamBytes();
    StreamBytes(const StreamBytes&) = delete;
    StreamBytes& operator=(const StreamBytes&) = delete;

    // The next byte, or EOF at the end, after an error or a stop.
    int Get();
    // Up to size bytes into out; fewer only at the end, after an error or a
    // stop.
    size_t Read(uint8_t* out, size_t size);

    bool AtEnd() const { return mEnd; }
    bool Failed() const { return mError != 0; }
    int ErrorNumber() const { return mError; }
    bool Stopped() const { return mStopped; }
    // The offset in the file of the next byte, or -1 where it has none (a
    // pipe).
    int64_t Position() const;
    FILE* File() const { return mFile; }

private:
    // Reads what the stream has into to (at most size bytes, at least one
    // unless it ends, fails or is stopped while waiting).
    size_t Pull(uint8_t* to, size_t size);
    // false when the stop flag ended the wait for data.
    bool WaitForData();

    FILE* mFile;
    bool mOwned;
    const std::atomic<int>* mStop;
    int mDescriptor = -1;
    bool mWaited = false; // not a regular file, and a stop flag to heed
    int64_t mStart = -1;  // the file's offset when the reading began
    int64_t mTaken = 0;   // the bytes handed out
    std::vector<uint8_t> mBuffer;
    size_t mAt = 0, mFilled = 0;
    bool mEnd = false;
    bool mStopped = false;
    int mError = 0;
};

} // namespace VexluneHostTool
