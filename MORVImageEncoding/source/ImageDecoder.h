#pragma once

#include <cstdint>

#include "MORVFoundation/public/ImageBGRA32.h"
#include "MORVFoundation/public/UTF8String.h"

namespace MORV {
namespace ImageEncoding {

// Turns encoded bytes into a bottom-up BGRA image. Decoders keep no state between calls. The
// error argument may be null; a decoder first clears it and may leave a diagnostic in it.
class ImageDecoder {
public:
    virtual ~ImageDecoder() = default;
    virtual int32_t Decode(const void* data, int32_t size, ImageBGRA32& image, UTF8String* error) = 0;
    virtual bool CanDecode(const void* data, int32_t size) = 0;
};

} // namespace ImageEncoding
} // namespace MORV
