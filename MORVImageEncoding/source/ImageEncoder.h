#pragma once

#include <cstdint>

#include "MORVFoundation/public/ImageBGRA32.h"
#include "MORVFoundation/public/UTF8String.h"

namespace MORV {
namespace ImageEncoding {

// Writes a BGRA image in an encoded form into a caller's buffer. Encoders keep no state
// between calls. The error argument may be null; an encoder first clears it.
class ImageEncoder {
public:
    virtual ~ImageEncoder() = default;
    // Bytes that Encode may need for the image; 0 when the image cannot be encoded.
    virtual int32_t GetMaxEncodedSize(const ImageBGRA32& image) = 0;
    virtual int32_t Encode(const ImageBGRA32& image, void* buffer, int32_t capacity, int32_t* written,
                           UTF8String* error) = 0;
};

} // namespace ImageEncoding
} // namespace MORV
