#pragma once

#include "MORVImageEncoding/source/ImageEncoder.h"

namespace MORV {
namespace ImageEncoding {

// BGRA images as uncompressed 32-bit Windows bitmaps: the 54 header bytes, then the rows bottom
// row first. Answers 0, 2 for an image without pixels, or 13 when the buffer is too small.
class BmpEncoder : public ImageEncoder {
public:
    // w x h x 4 + 54; 0 for an image without pixels or too large for an i32 size.
    int32_t GetMaxEncodedSize(const ImageBGRA32& image) override;
    int32_t Encode(const ImageBGRA32& image, void* buffer, int32_t capacity, int32_t* written,
                   UTF8String* error) override;
};

} // namespace ImageEncoding
} // namespace MORV
