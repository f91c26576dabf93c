/*
 * Lists a folder's image names once, sorts them and decodes one file per Next call. The first
 * image is decoded in the constructor because its size sets the size of the whole sequence; it is
 * kept until the first Next takes it. A later image of another size throws.
 */
#include "host/tools/FolderSource.h"

#include <dirent.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>

#include "MORVFoundation/public/ImageBGRA32.h"
#include "host/tools/ImageFiles.h"
#include "host/tools/NaturalOrder.h"
#include "host/tools/ToolFailure.h"

namespace VexluneHostTool {

FolderSource::FolderSource(const std::string& folder, double fps) : mFolder(folder)
{
    DIR* dir = ::opendir(folder.c_str());
    if (dir == nullptr)
        throw Failure(kExitInput, "cannot read the folder " + folder + ": " + std::strerror(errno));
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        const std::string ext = Extension(name);
        // The dot test drops hidden files along with "." and "..". Extension answers in lower
        // case, so "A.JPG" is taken.
        if (name[0] != '.' && (ext == ".bmp" || ext == ".jpg" || ext == ".jpeg" || ext == ".png"))
            mFiles.push_back(name);
    }
    ::closedir(dir);
    // readdir promises no order, and the frame index is the position in this list.
    std::sort(mFiles.begin(), mFiles.end(), NaturalLess);
    if (mFiles.empty())
        throw Failure(kExitInput, "the folder " + folder + " holds no BMP, JPEG or PNG frames");
    // Rates to a thousandth of a frame per second.
    mRateNum = std::llround(fps * 1000.0);
    // 29.97 frames per second becomes 29970 / 1000.
    mRateDen = 1000;
    Load(0, mFirst, mWidth, mHeight);
}

bool FolderSource::Next(std::vector<uint8_t>& bgra)
{
    if (mNext >= mFiles.size())
        return false;
    if (mNext == 0) {
        // The swap hands the pixels over without a copy and leaves the caller's old buffer in
        // mFirst, which is not read again.
        bgra.swap(mFirst);
    } else {
        int32_t width = 0;
        int32_t height = 0;
        Load(mNext, bgra, width, height);
        // When this throws, bgra already holds the odd frame and mNext has not moved, so another
        // call would load the same file again.
        if (width != mWidth || height != mHeight)
            throw Failure(kExitInput, mFolder + "/" + mFiles[mNext] + " is " + std::to_string(width) + " x " +
                                          std::to_string(height) + ", the first frame " + mFiles[0] + " " +
                                          std::to_string(mWidth) + " x " + std::to_string(mHeight));
    }
    ++mNext;
    return true;
}

std::string FolderSource::FrameName(int64_t index) const
{
    // The sign is tested first because a negative index would turn into a huge size_t.
    return index >= 0 && static_cast<size_t>(index) < mFiles.size() ? mFiles[static_cast<size_t>(index)] : "";
}

void FolderSource::Load(size_t index, std::vector<uint8_t>& bgra, int32_t& width, int32_t& height) const
{
    const std::string path = mFolder + "/" + mFiles[index];
    MORV::ImageBGRA32 image;
    DecodeImage(ReadFile(path), path, image);
    width = image.GetWidth();
    height = image.GetHeight();
    BottomUpRows(image, bgra);
}

} // namespace VexluneHostTool
