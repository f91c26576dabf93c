#pragma once

#include "MORVImageEncoding/source/CompressedImageDecoder.h"

namespace MORV {
namespace ImageEncoding {

// JPEG data in memory to a bottom-up BGRA image through the JPEG library (6b interface). A
// grayscale JPEG decodes to B = G = R (the library converts it to RGB).
class JpegDecoder : public CompressedImageDecoder {
public:
    bool CanDecode(const void* data, int32_t size) override;

protected:
    int32_t GetUncompressedDimensions(const void* data, int32_t size, uint32_t* width, uint32_t* height,
                                      uint32_t* pitch, void** state) override;
    int32_t DecodeIntoBuffer(const void* data, int32_t size, int32_t reserved, void* pixels,
                             int32_t bufferSize, void* state) override;
    void ReleaseState(void** state) override;
};

} // namespace ImageEncoding
} // namespace MORV
