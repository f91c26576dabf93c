/*
 * Recognises JPEG data by its first two bytes and forwards the decoding steps to the JPEG wrapper.
 * The header step creates the state, the pixel step uses it and the release step frees it, so they
 * must run in that order and on the same data.
 */
#include "MORVImageEncoding/source/encodings/jpeg/JpegDecoder.h"

#include "MORVImageEncoding/source/encodings/jpeg/JpegLibWrapper.h"

namespace MORV {
namespace ImageEncoding {

bool JpegDecoder::CanDecode(const void* data, int32_t size)
{
    const uint8_t* bytes = static_cast<const uint8_t*>(data);
    return data != nullptr && size >= 2 && bytes[0] == 0xFF && bytes[1] == 0xD8;
}

int32_t JpegDecoder::GetUncompressedDimensions(const void* data, int32_t size, uint32_t* width,
                                               uint32_t* height, uint32_t* pitch, void** state)
{
    return JpegLibWrapper::ReadHeader(data, size, width, height, pitch, state) == 0 ? 0 : 1;
}

int32_t JpegDecoder::DecodeIntoBuffer(const void* data, int32_t size, int32_t, void* pixels,
                                      int32_t bufferSize, void* state)
{
    // The wrapper's -1 and -2 (buffer too small) both become 1.
    return JpegLibWrapper::Decode(data, size, pixels, bufferSize, state) == 0 ? 0 : 1;
}

void JpegDecoder::ReleaseState(void** state)
{
    JpegLibWrapper::ReleaseState(state);
}

} // namespace ImageEncoding
} // namespace MORV
