#include "MORVPlugin/Vexlune/source/DebugFolder.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <string>

#include "MORVFoundation/private/OSUtils.h"
#include "MORVFoundation/public/ImageBGRA32.h"
#include "MORVFoundation/public/PathUtils.h"
#include "MORVImageEncoding/source/ImageEncoding.h"

namespace MORV {

namespace gil = boost::gil;

bool PrepareDebugFolder()
{
    UTF8String path;
    if (!GetSpecialPath(kSpecialPathTemp, path))
        return false;
    std::string folder(path.c_str());
    if (folder.empty() || folder.back() != '/')
        folder += '/';
    folder += kDebugFolderName;
    ::mkdir(folder.c_str(), 0700);
    struct stat info;
    if (::lstat(folder.c_str(), &info) != 0)
        return false;
    return S_ISDIR(info.st_mode) && info.st_uid == ::getuid();
}

void WriteDebugImage(const UTF8String& name, const gil::rgb8c_view_t& view)
{
    UTF8String path;
    if (!GetSpecialPath(kSpecialPathTemp, path))
        return;
    EnsureTrailingSeparator(path);
    path += UTF8String(kDebugFolderName);
    EnsureTrailingSeparator(path);
    path += name;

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
    ImageEncoding::Encode(image, path.c_str(), ImageEncoding::kImageFormatJPG);
}

} // namespace MORV
