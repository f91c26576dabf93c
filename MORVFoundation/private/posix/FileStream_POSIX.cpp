/*
 * Implements a file stream over one POSIX descriptor, with -1 standing for closed. open chooses
 * the flags from the mode bits and answers success whether or not a descriptor was obtained, so
 * IsOpen is what tells callers that they can go on. Reads and writes loop until the whole count is
 * moved, and all positioned calls share the kernel's file offset.
 */
#include "MORVFoundation/private/FileStream.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "MORVFoundation/private/Debug.h"

namespace MORV {

namespace {

const char* const kModule = "MORVFoundation";
constexpr mode_t kNewFileMode = 0666; // narrowed by the umask

int OpenFile(const char* path, int flags)
{
    // An open interrupted by a signal is tried again. O_CLOEXEC keeps the descriptor from leaking
    // into programs started with exec.
    int fd;
    do {
        fd = ::open(path, flags | O_CLOEXEC, kNewFileMode);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return -1;
    // Folders are not files.
    struct stat info;
    // A read-only open of a folder succeeds on Linux, so the type is checked on the descriptor,
    // which cannot change the way a path can.
    if (::fstat(fd, &info) != 0 || S_ISDIR(info.st_mode)) {
        ::close(fd);
        return -1;
    }
    return fd;
}

} // namespace

FileStream::FileStream() : mHandle(-1) {}

FileStream::~FileStream()
{
    if (IsOpen())
        close();
}

MorvError FileStream::open(const UTF8String& path, int32_t mode)
{
    // A stream still open is closed first, so that no descriptor is lost.
    if (IsOpen())
        close();
    mPath = path;
    mHandle = -1;
    const bool read = (mode & kRead) != 0;
    const bool write = (mode & kWrite) != 0;
    const char* name = mPath.c_str();
    // Reading and writing together keeps the contents and creates a missing file; reading alone
    // needs an existing one; writing alone starts from an empty file.
    if (read && write) {
        mHandle = OpenFile(name, O_RDWR | O_CREAT);
    } else if (read) {
        mHandle = OpenFile(name, O_RDONLY);
    } else if (write) {
        // An existing file is emptied first. Only when that fails is a new one made, and O_EXCL
        // makes the second try fail too if the name is already taken.
        mHandle = OpenFile(name, O_WRONLY | O_TRUNC);
        if (mHandle < 0)
            mHandle = OpenFile(name, O_WRONLY | O_CREAT | O_EXCL);
    }
    // Append only sets the starting offset; O_APPEND is not used, so a later seekg moves where
    // writes land.
    if (mHandle >= 0 && (mode & kAppend) != 0)
        ::lseek(mHandle, 0, SEEK_END);
    return kMorvSuccess;
}

bool FileStream::IsOpen() const
{
    return mHandle >= 0;
}

MorvError FileStream::close()
{
    if (!IsOpen())
        return kMorvSuccess;
    const int fd = mHandle;
    // The descriptor is released whatever close answers (Linux frees it
    // even on failure), so it is never closed twice.
    mHandle = -1;
    if (::close(fd) != 0 && errno != EINTR) {
        MORV_LOG_ERROR(kModule, "FileStream::close failed");
        return kMorvFailure;
    }
    return kMorvSuccess;
}

MorvError FileStream::read(void* buffer, int64_t count, int64_t* bytesRead)
{
    if (count > kMaxReadCount || count < 0)
        return kMorvBadArgument;
    int64_t done = 0;
    // read may deliver less than asked: with 60 bytes left and a count of 100, one pass gets 60,
    // the next gets 0, and the call succeeds with 60 in bytesRead.
    while (done < count) {
        const ssize_t got = ::read(mHandle, static_cast<char*>(buffer) + done, static_cast<size_t>(count - done));
        if (got < 0) {
            if (errno == EINTR)
                continue;
            if (bytesRead != nullptr)
                *bytesRead = done;
            MORV_LOG_ERROR(kModule, "FileStream::read failed");
            return kMorvFailure;
        }
        if (got == 0)
            break;
        done += got;
    }
    if (bytesRead != nullptr)
        *bytesRead = done;
    if (done == 0)
        return kMorvEndOfFile; // also for a count of 0, as callers expect

    return kMorvSuccess;
}

MorvError FileStream::write(const void* buffer, uint32_t count)
{
    uint32_t done = 0;
    while (done < count) {
        const ssize_t put = ::write(mHandle, static_cast<const char*>(buffer) + done, count - done);
        if (put < 0 && errno == EINTR)
            continue;
        // Message (1) means that nothing was written; (2) means that an earlier pass already wrote
        // part of the data, or that write made no progress.
        if (put < 0 && done == 0) {
            MORV_LOG_ERROR(kModule, "FileStream::write failed (1)");
            return kMorvFailure;
        }
        if (put <= 0) {
            MORV_LOG_ERROR(kModule, "FileStream::write failed (2)");
            return kMorvFailure;
        }
        done += static_cast<uint32_t>(put);
    }
    return kMorvSuccess;
}

MorvError FileStream::seekg(int64_t offset, int32_t origin)
{
    // The bits are tested in the order begin, end, current; an origin with none of them counts
    // from the start.
    int whence = SEEK_SET;
    if ((origin & kSeekBegin) != 0)
        whence = SEEK_SET;
    else if ((origin & kSeekEnd) != 0)
        whence = SEEK_END;
    else if ((origin & kSeekCurrent) != 0)
        whence = SEEK_CUR;
    if (::lseek(mHandle, static_cast<off_t>(offset), whence) < 0) {
        MORV_LOG_ERROR(kModule, "FileStream::seekg() failed in SetFilePointerEx, GetLastError reports: %d", errno);
        return kMorvFailure;
    }
    return kMorvSuccess;
}

int64_t FileStream::tellg()
{
    const off_t position = ::lseek(mHandle, 0, SEEK_CUR);
    if (position < 0) {
        MORV_LOG_ERROR(kModule, "FileStream::tellg failed");
        return -1;
    }
    return static_cast<int64_t>(position);
}

MorvError FileStream::size(int64_t* out)
{
    struct stat info;
    if (::fstat(mHandle, &info) != 0) {
        // Saved at once, because later calls may overwrite errno before it is logged.
        const int error = errno;
        if (out != nullptr)
            *out = 0;
        MORV_LOG_ERROR(kModule, "Error Calling FileStream::size, GetLastError reports %d", error);
        return kMorvFailure;
    }
    if (out != nullptr)
        *out = static_cast<int64_t>(info.st_size);
    return kMorvSuccess;
}

MorvError FileStream::SetEndOfFile()
{
    // The current offset becomes the file's length: after a seek to 10, a file of 25 bytes keeps
    // its first 10, and a shorter file grows with zeros.
    const off_t position = ::lseek(mHandle, 0, SEEK_CUR);
    if (position < 0 || ::ftruncate(mHandle, position) != 0) {
        MORV_LOG_ERROR(kModule, "Error Calling FileStream::SetEndOfFile, GetLastError reports %d", errno);
        return kMorvFailure;
    }
    return kMorvSuccess;
}

} // namespace MORV
