/*
 * Loads the start of a regular file into memory, up to a limit. The type and size come from the
 * open descriptor, so the file tested is the file read. The vector is filled only on full success,
 * but the file size is set once known, so a caller can tell a truncated read from a whole one.
 */
#include "MORVFoundation/private/RegularFile.h"

#include <cerrno>
#include <fcntl.h>
#include <new>
#include <sys/stat.h>
#include <unistd.h>

namespace MORV {

namespace {

// Closes the descriptor when the read ends.
struct Descriptor {
    int fd;
    ~Descriptor()
    {
        if (fd >= 0)
            ::close(fd);
    }
};

} // namespace

MorvError ReadRegularFile(const char* path, int64_t maxBytes, std::vector<uint8_t>& bytes, int64_t& fileSize)
{
    bytes.clear();
    fileSize = 0;
    if (path == nullptr || *path == '\0' || maxBytes < 0)
        return kMorvNotFound;
    Descriptor file{-1};
    do {
        // Without blocking: opening a FIFO for reading would wait for a
        // writer.
        file.fd = ::open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    } while (file.fd < 0 && errno == EINTR);
    if (file.fd < 0)
        return kMorvNotFound;
    struct stat info;
    if (::fstat(file.fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_size < 0)
        return kMorvNotFound;
    fileSize = static_cast<int64_t>(info.st_size);
    const int64_t wanted = fileSize < maxBytes ? fileSize : maxBytes;
    std::vector<uint8_t> data;
    try {
        data.resize(static_cast<size_t>(wanted));
    } catch (const std::bad_alloc&) {
        return kMorvOutOfMemory;
    }
    int64_t got = 0;
    while (got < wanted) {
        // One request asks for at most 1 GiB; the loop collects larger reads and short ones alike,
        // since read may return less than asked.
        const int64_t chunk = wanted - got < (int64_t(1) << 30) ? wanted - got : (int64_t(1) << 30);
        const ssize_t n = ::read(file.fd, data.data() + got, static_cast<size_t>(chunk));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return kMorvFailure; // an error, or the file shrank
        got += n;
    }
    // Swapped in last, so a failed read leaves the caller's vector empty.
    bytes.swap(data);
    return kMorvSuccess;
}

} // namespace MORV
