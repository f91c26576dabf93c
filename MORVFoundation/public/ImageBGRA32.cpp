#include "MORVFoundation/public/ImageBGRA32.h"

#include "MORVFoundation/public/ByteBuffer.h"

namespace MORV {

namespace {

// width x height x 4 in 64 bits; -1 for a negative size, or one whose byte count or row bytes
// (width x 4, kept even for an empty image) are above what an i32 holds.
int64_t PixelBytes(int32_t width, int32_t height)
{
    if (width < 0 || height < 0 || width > INT32_MAX / 4)
        return -1;
    const int64_t area = static_cast<int64_t>(width) * height; // at most 2^62: no overflow
    return area > INT32_MAX / 4 ? -1 : area * 4;
}

} // namespace

ImageBGRA32::ImageBGRA32()
    : mPixels(nullptr), mWidth(-1), mHeight(-1), mRowBytes(0), mCapacity(0), mOwns(true), mBottomUp(true)
{
}

ImageBGRA32::~ImageBGRA32()
{
    Release();
}

void ImageBGRA32::Release()
{
    if (!mOwns)
        return; // the caller's pixels stay the caller's
    FreePooled(mPixels);
    // Without pixels the image has no size either: a later Resize to the old size must not
    // answer true over a missing block.
    mPixels = nullptr;
    mCapacity = 0;
    mWidth = -1;
    mHeight = -1;
    mRowBytes = 0;
}

bool ImageBGRA32::Resize(int32_t width, int32_t height)
{
    if (width == mWidth && height == mHeight)
        return true;
    if (!mOwns)
        return false;
    const int64_t bytes = PixelBytes(width, height);
    if (bytes < 0)
        return false;
    if (bytes > mCapacity) {
        Release();
        uint32_t granted = 0;
        mPixels = static_cast<uint8_t*>(AllocatePooled(static_cast<uint32_t>(bytes), granted));
        if (mPixels == nullptr)
            return false; // no pixels, capacity 0 and no size (Release)
        mCapacity = static_cast<int32_t>(bytes); // the requested size, not the granted one
    }
    mWidth = width;
    mHeight = height;
    mRowBytes = width * 4;
    return true;
}

bool ImageBGRA32::Attach(void* pixels, int32_t width, int32_t height, bool bottomUp)
{
    const int64_t bytes = PixelBytes(width, height);
    if (bytes < 0 || (pixels == nullptr && bytes > 0))
        return false;
    Release();
    mOwns = false;
    mPixels = static_cast<uint8_t*>(pixels);
    mWidth = width;
    mHeight = height;
    mRowBytes = width * 4;
    mCapacity = 0;
    mBottomUp = bottomUp;
    return true;
}

uint8_t* ImageBGRA32::GetRow(int32_t y) const
{
    if (mPixels == nullptr || y < 0 || y >= mHeight)
        return nullptr;
    return mPixels + static_cast<int64_t>(y) * mRowBytes;
}

int64_t ImageBGRA32::GetByteCount() const
{
    const int64_t bytes = PixelBytes(mWidth, mHeight);
    return bytes < 0 ? 0 : bytes;
}

} // namespace MORV
