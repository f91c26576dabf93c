#pragma once

#include "MORVImageEncoding/source/ImageDecoder.h"

namespace MORV {
namespace ImageEncoding {

// Uncompressed 24- and 32-bit Windows bitmaps (bottom-up rows) to BGRA. Answers 0 or 1.
class BmpDecoder : public ImageDecoder {
public:
    int32_t Decode(const void* data, int32_t size, ImageBGRA32& image, UTF8String* error) override;
    bool CanDecode(const void* data, int32_t size) override;
};

} // namespace ImageEncoding
} // namespace MORV
