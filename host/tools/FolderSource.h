// The frames of a folder of BMP, JPEG or PNG images, in natural order of
// their names, at a given rate. A file that cannot be decoded, or is not of
// the size of the first one that can, is left out and named in Damage().
#pragma once

#include <string>

#include "host/tools/FrameSource.h"

namespace VexluneHostTool {

class FolderSource : public FrameSource {
public:
    FolderSource(const std::string& folder, double fps);
    int32_t Width() const override { return mWidth; }
    int32_t Height() const override { return mHeight; }
    int64_t RateNumerator() const override { return mRateNum; }
    int64_t RateDenominator() const override { return mRateDen; }
    int64_t FrameCountHint() const override { return static_cast<int64_t>(mFiles.size()); }
    bool Next(std::vector<uint8_t>& bgra) override;
    std::string FrameName(int64_t index) const override;
    std::vector<std::string> Damage() const override { return mDamage; }

private:
    void Load(size_t index, std::vector<uint8_t>& bgra, int32_t& width, int32_t& height) const;

    std::string mFolder;
    std::vector<std::string> mFiles;
    std::vector<uint8_t> mFirst;    // the frame of mFiles[mFirstFile], until handed out
    size_t mFirstFile = 0;
    size_t mNext = 0;
    std::vector<size_t> mFrameFiles;  // per frame handed out, its file
    std::vector<std::string> mDamage; // the files left out, and why
    int32_t mWidth = 0, mHeight = 0;
    int64_t mRateNum = 25, mRateDen = 1;
};

} // namespace VexluneHostTool
