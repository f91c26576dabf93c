#pragma once

#include "MORVImageEncoding/source/ImageEncoder.h"

namespace MORV {
namespace ImageEncoding {

// BGRA images as baseline JPEG at quality 100. Answers 0, or 1 when the encode failed or the
// output did not fit the buffer.
class JpegEncoder : public ImageEncoder {
public:
    static constexpr int kQuality = 100;

    // w x h x 4 + 4096; 0 for an image without pixels or too large for an i32 size.
    int32_t GetMaxEncodedSize(const ImageBGRA32& image) override;
    int32_t Encode(const ImageBGRA32& image, void* buffer, int32_t capacity, int32_t* written,
                   UTF8String* error) override;
};

} // namespace ImageEncoding
} // namespace MORV
