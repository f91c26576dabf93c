/*
 * Stores debug images as JPEG files in one folder below the temporary folder. PrepareDebugFolder
 * makes that folder, and OpenDebugFolder checks its owner and mode and hands out a descriptor.
 * WriteDebugImage creates its file relative to that descriptor, so the folder checked is the
 * folder written to; it does not make a missing folder.
 */
#include "MORVPlugin/Vexlune/source/DebugFolder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <vector>

#include "MORVFoundation/private/OSUtils.h"
#include "MORVFoundation/public/ImageBGRA32.h"
#include "MORVFoundation/public/PathUtils.h"
#include "MORVImageEncoding/source/ImageEncoding.h"

namespace MORV {

namespace gil = boost::gil;

namespace {

bool GetDebugFolderPath(UTF8String& path)
{
    if (!GetSpecialPath(kSpecialPathTemp, path))
        return false;
    EnsureTrailingSeparator(path);
    path += UTF8String(kDebugFolderName);
    return true;
}

} // namespace

bool PrepareDebugFolder()
{
    UTF8String path;
    if (!GetDebugFolderPath(path))
        return false;
    ::mkdir(path.c_str(), 0700);
    // The result of mkdir is not looked at, since the folder may already exist; whether it is
    // usable is decided here.
    const int folder = OpenDebugFolder();
    if (folder < 0)
        return false;
    ::close(folder);
    return true;
}

int OpenDebugFolder()
{
    UTF8String path;
    if (!GetDebugFolderPath(path))
        return -1;
    const int folder = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (folder < 0)
        return -1;
    struct stat info;
    // Looks at the opened descriptor and not at the path, so the answer holds for the very folder
    // that is returned. Mode 0755 passes, 0775 is refused.
    if (::fstat(folder, &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::geteuid() ||
        (info.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
        ::close(folder);
        return -1;
    }
    return folder;
}

void WriteDebugImage(const UTF8String& name, const gil::rgb8c_view_t& view)
{
    ImageBGRA32 image;
    if (!image.Resize(static_cast<int32_t>(view.width()), static_cast<int32_t>(view.height())))
        return;
    for (int32_t y = 0; y < image.GetHeight(); ++y) {
        uint8_t* out = image.GetRow(y);
        gil::rgb8c_view_t::x_iterator in = view.row_begin(y);
        for (int32_t x = 0; x < image.GetWidth(); ++x) {
            out[4 * x + 0] = in[x][0];
            out[4 * x + 1] = in[x][1];
            out[4 * x + 2] = in[x][2];
            out[4 * x + 3] = 255;
        }
    }
    // Encoding comes before any file work, so a failed encoding leaves an earlier image in place.
    std::vector<uint8_t> bytes;
    if (ImageEncoding::EncodeToBytes(image, ImageEncoding::kImageFormatJPG, bytes) != 0)
        return;

    const int folder = OpenDebugFolder();
    if (folder < 0)
        return;
    // O_EXCL makes the open fail with EEXIST when the name is taken, even by a link. The second
    // attempt after the removal uses the same flags and so cannot open an entry that has
    // reappeared.
    const int flags = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;
    int file = ::openat(folder, name.c_str(), flags, 0600);
    if (file < 0 && errno == EEXIST) {
        // Only an earlier debug image of this user makes way; in a folder
        // that nobody else may write, it cannot change between the look and
        // the removal.
        struct stat info;
        if (::fstatat(folder, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(info.st_mode) &&
            info.st_uid == ::geteuid() && info.st_nlink == 1 && ::unlinkat(folder, name.c_str(), 0) == 0)
            file = ::openat(folder, name.c_str(), flags, 0600);
    }
    ::close(folder);
    if (file < 0)
        return;
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(file, bytes.data() + done, bytes.size() - done);
        // An interrupted write is repeated from the same offset. A write may also store fewer
        // bytes than asked; the loop then continues after those.
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        done += static_cast<size_t>(n);
    }
    ::close(file);
}

} // namespace MORV
