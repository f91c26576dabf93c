/*
 * Draws the boxes into the caller's own picture, encodes it in memory and only then creates a
 * file, so an encoding failure leaves nothing on disk. ReplaceFile writes the bytes under a
 * temporary name and renames that over the target. Failures detected here end in CannotWrite,
 * which throws, so a normal return means the copy is in place.
 */
#include "host/tools/DrawnCopy.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

#include "MORVImageEncoding/source/ImageEncoding.h"
#include "host/tools/ImageFiles.h"
#include "host/tools/ToolFailure.h"

namespace VexluneHostTool {

namespace {

[[noreturn]] void CannotWrite(const std::string& path, const std::string& reason)
{
    throw Failure(kExitOutput, "cannot write " + path + ": " + reason);
}

// The bytes into a new file beside the path (created, never opened when it
// exists), which then replaces the path.
void ReplaceFile(const std::string& path, const std::vector<uint8_t>& bytes)
{
    const size_t slash = path.find_last_of('/');
    // The temporary file shares the target's folder because rename cannot cross file systems. For
    // "out/a.jpg" its name starts with ".a.jpg." and mkstemp fills in the rest.
    std::string temporary = FolderOf(path) + "/." + (slash == std::string::npos ? path : path.substr(slash + 1)) +
                            ".XXXXXX";
    const int fd = ::mkstemp(&temporary[0]);
    if (fd < 0)
        CannotWrite(path, std::strerror(errno));
    // mkstemp makes the file for its owner only; a copy gets the usual modes.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    // The mask can only be read by setting it, hence the two umask calls above. A mask of 022
    // gives the copy mode 0644.
    int error = ::fchmod(fd, 0666 & ~mask) == 0 ? 0 : errno;
    // A write may take fewer bytes than asked, so the loop resumes at done; an interrupted call
    // (EINTR) changes nothing and is repeated.
    for (size_t done = 0; error == 0 && done < bytes.size();) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno != EINTR)
            error = errno;
        else if (n > 0)
            done += static_cast<size_t>(n);
    }
    // Some file systems report a failed write only at close, so this is checked before the rename.
    // An earlier error is kept as the reason.
    if (::close(fd) != 0 && error == 0)
        error = errno;
    if (error == 0 && ::rename(temporary.c_str(), path.c_str()) != 0)
        error = errno;
    // The saved code is reported because unlink may change errno.
    if (error != 0) {
        ::unlink(temporary.c_str());
        CannotWrite(path, std::strerror(error));
    }
}

} // namespace

void WriteDrawnCopy(MORV::ImageBGRA32& picture, const std::vector<FaceBox>& boxes, const std::string& path)
{
    struct stat info;
    // lstat examines a link itself, where stat would follow it. A path that does not exist yet
    // fails the call and passes.
    if (::lstat(path.c_str(), &info) == 0 && !S_ISREG(info.st_mode))
        CannotWrite(path, std::string("it is ") +
                              (S_ISLNK(info.st_mode)   ? "a symbolic link"
                               : S_ISDIR(info.st_mode) ? "a folder"
                               : S_ISFIFO(info.st_mode) ? "a FIFO"
                                                        : "not a regular file") +
                              ", which is never written through or replaced");
    DrawBoxes(picture, boxes);
    const bool bmp = Extension(path) == ".bmp";
    std::vector<uint8_t> bytes;
    const int32_t rc = MORV::ImageEncoding::EncodeToBytes(
        picture, bmp ? MORV::ImageEncoding::kImageFormatBMP : MORV::ImageEncoding::kImageFormatJPG, bytes);
    if (rc != 0)
        CannotWrite(path, std::string("the picture cannot be encoded as ") + (bmp ? "BMP" : "JPEG") + " (code " +
                              std::to_string(rc) + (bmp ? "" : "; JPEG takes at most 65535 pixels a side") + ")");
    ReplaceFile(path, bytes);
}

} // namespace VexluneHostTool
