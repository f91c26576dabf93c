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
        if (name[0] != '.' && (ext == ".bmp" || ext == ".jpg" || ext == ".jpeg" || ext == ".png"))
            mFiles.push_back(name);
    }
    ::closedir(dir);
    std::sort(mFiles.begin(), mFiles.end(), NaturalLess);
    if (mFiles.empty())
        throw Failure(kExitInput, "the folder " + folder + " holds no BMP, JPEG or PNG frames");
    // Rates to a thousandth of a frame per second.
    mRateNum = std::llround(fps * 1000.0);
    mRateDen = 1000;
    // The first file that decodes gives the frame size.
    for (; mNext < mFiles.size() && mFirst.empty(); ++mNext) {
        try {
            Load(mNext, mFirst, mWidth, mHeight);
            mFirstFile = mNext;
        } catch (const Failure& f) {
            mDamage.push_back(f.message);
        }
    }
    if (mFirst.empty())
        throw Failure(kExitInput, "the folder " + folder + " holds no complete frame: " + mDamage.front() +
                                      (mDamage.size() > 1 ? " (and " + std::to_string(mDamage.size() - 1) +
                                                                " more files that cannot be read)"
                                                          : ""));
    mNext = mFirstFile;
}

bool FolderSource::Next(std::vector<uint8_t>& bgra)
{
    for (; mNext < mFiles.size(); ++mNext) {
        if (mNext == mFirstFile) {
            bgra.swap(mFirst);
        } else {
            // A file that cannot be read or is not of the first frame's size
            // is left out, and named.
            int32_t width = 0;
            int32_t height = 0;
            try {
                Load(mNext, bgra, width, height);
            } catch (const Failure& f) {
                mDamage.push_back(f.message);
                continue;
            }
            if (width != mWidth || height != mHeight) {
                mDamage.push_back(mFolder + "/" + mFiles[mNext] + " is " + std::to_string(width) + " x " +
                                  std::to_string(height) + ", the first frame " + mFiles[mFirstFile] + " " +
                                  std::to_string(mWidth) + " x " + std::to_string(mHeight));
                continue;
            }
        }
        mFrameFiles.push_back(mNext++);
        return true;
    }
    return false;
}

std::string FolderSource::FrameName(int64_t index) const
{
    return index >= 0 && static_cast<size_t>(index) < mFrameFiles.size()
               ? mFiles[mFrameFiles[static_cast<size_t>(index)]]
               : "";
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
