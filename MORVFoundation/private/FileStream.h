#pragma once

#include <cstdint>

#include "MORVFoundation/public/MorvError.h"
#include "MORVFoundation/public/UTF8String.h"

namespace MORV {

// A file with the framework's open modes and result codes (POSIX files;
// the share mode "others may read" takes no lock).
class FileStream {
public:
    // Open mode bits.
    static constexpr int32_t kRead = 2;
    static constexpr int32_t kWrite = 4;
    static constexpr int32_t kAppend = 8;
    // Seek origin bits.
    static constexpr int32_t kSeekCurrent = 16;
    static constexpr int32_t kSeekEnd = 32;
    static constexpr int32_t kSeekBegin = 64;
    // The largest count a single read accepts.
    static constexpr int64_t kMaxReadCount = 2000000000;

    FileStream();
    ~FileStream();
    FileStream(const FileStream&) = delete;
    FileStream& operator=(const FileStream&) = delete;

    // read: existing file; write: truncate an existing file or create a new
    // one; read + write: open or create; append: move to the end. Answers 0
    // also when nothing was opened (test IsOpen), 1 when the path is refused.
    MorvError open(const UTF8String& path, int32_t mode);
    bool IsOpen() const;
    MorvError close();
    // 2 for a count above 2,000,000,000; 1 on failure; 17 at the end of the file.
    MorvError read(void* buffer, int64_t count, int64_t* bytesRead);
    MorvError write(const void* buffer, uint32_t count);
    MorvError seekg(int64_t offset, int32_t origin);
    // The current position; -1 after a failure.
    int64_t tellg();
    MorvError size(int64_t* out);
    // Truncates the file at the current position.
    MorvError SetEndOfFile();

    const UTF8String& GetPath() const { return mPath; }

private:
    UTF8String mPath;
    int mHandle; // file descriptor; -1 when closed
};

} // namespace MORV
