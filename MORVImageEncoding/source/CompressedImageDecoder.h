#pragma once

#include <cstdint>

#include "MORVImageEncoding/source/ImageDecoder.h"

namespace MORV {
namespace ImageEncoding {

// The decoders of compressed formats: Decode sizes the output image from the format library's
// header and lets the library decode into it; the per-call state of the slots belongs to one
// call and is always released.
class CompressedImageDecoder : public ImageDecoder {
public:
    // The limit on the bytes of a decoded image: 2^30.
    static constexpr int64_t kMaxBufferSize = 1073741824;

    int32_t Decode(const void* data, int32_t size, ImageBGRA32& image, UTF8String* error) final;
    bool CanDecode(const void* data, int32_t size) override = 0;

protected:
    // Reads the header: 0 with width, height, row pitch and a per-call state, else non-zero.
    virtual int32_t GetUncompressedDimensions(const void* data, int32_t size, uint32_t* width,
                                              uint32_t* height, uint32_t* pitch, void** state) = 0;
    // Decodes into pixels, which hold bufferSize bytes; reserved is 0. 0 or non-zero.
    virtual int32_t DecodeIntoBuffer(const void* data, int32_t size, int32_t reserved, void* pixels,
                                     int32_t bufferSize, void* state) = 0;
    // Frees the per-call state and sets it to null; a null state is ignored.
    virtual void ReleaseState(void** state) = 0;
};

} // namespace ImageEncoding
} // namespace MORV
