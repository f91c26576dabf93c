#pragma once

#include <cstdint>

namespace MORV {

// A 32-bit pixel buffer, each pixel the bytes blue, green, red, alpha; rows are packed
// (row bytes = width x 4). The image owns its pixels (after construction and Resize) or refers
// to a caller's pixels (after Attach). bottomUp says that row 0 in memory is the bottom row of
// the picture.
class ImageBGRA32 {
public:
    ImageBGRA32();
    ~ImageBGRA32();
    ImageBGRA32(const ImageBGRA32&) = delete;
    ImageBGRA32& operator=(const ImageBGRA32&) = delete;

    // Frees the pixels when owned; the image then has no pixels and no size (owns and bottomUp
    // are kept). An attached image is left as it is.
    void Release();

    // Makes room for width x height pixels; the content is neither kept nor cleared. True
    // without work for the current size; false for an attached image, for a negative size, for
    // more than 2^31 - 1 bytes or a row of more, or when no memory can be had (the image then holds no pixels
    // and no size).
    bool Resize(int32_t width, int32_t height);

    // Frees owned pixels, then refers to the caller's pixels without owning them. False (the
    // image unchanged) for a negative size, more than 2^31 - 1 bytes or a row of more (a width
    // above 2^29 - 1, even with height 0), or null pixels for a size
    // that is not empty.
    bool Attach(void* pixels, int32_t width, int32_t height, bool bottomUp);

    uint8_t* GetPixels() const { return mPixels; }
    int32_t GetWidth() const { return mWidth; }
    int32_t GetHeight() const { return mHeight; }
    int32_t GetRowBytes() const { return mRowBytes; }
    int32_t GetCapacity() const { return mCapacity; }
    bool OwnsPixels() const { return mOwns; }
    bool IsBottomUp() const { return mBottomUp; }
    void SetBottomUp(bool bottomUp) { mBottomUp = bottomUp; }

    // Row y as stored in memory (row 0 first), or null without pixels or for y out of range.
    uint8_t* GetRow(int32_t y) const;
    // width x height x 4, or 0 without a size.
    int64_t GetByteCount() const;

private:
    uint8_t* mPixels;
    int32_t mWidth;
    int32_t mHeight;
    int32_t mRowBytes;
    int32_t mCapacity;
    bool mOwns;
    bool mBottomUp;
};

} // namespace MORV
