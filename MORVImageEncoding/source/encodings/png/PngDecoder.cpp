/*
 * Forwards PNG probing, header reading, decoding and release to PngLibWrapper. The state handed
 * out by GetUncompressedDimensions is the one DecodeIntoBuffer needs, and ReleaseState frees it.
 */
#include "MORVImageEncoding/source/encodings/png/PngDecoder.h"

#include "MORVImageEncoding/source/encodings/png/PngLibWrapper.h"

namespace MORV {
namespace ImageEncoding {

bool PngDecoder::CanDecode(const void* data, int32_t size)
{
    return PngLibWrapper::MatchesSignature(data, size);
}

int32_t PngDecoder::GetUncompressedDimensions(const void* data, int32_t size, uint32_t* width,
                                              uint32_t* height, uint32_t* pitch, void** state)
{
    // A failure code of -1 from the wrapper becomes 1, so the decoder answers 0 or 1.
    return PngLibWrapper::ReadHeader(data, size, width, height, pitch, state) == 0 ? 0 : 1;
}

int32_t PngDecoder::DecodeIntoBuffer(const void* data, int32_t size, int32_t, void* pixels,
                                     int32_t bufferSize, void* state)
{
    return PngLibWrapper::Decode(data, size, pixels, bufferSize, state) == 0 ? 0 : 1;
}

void PngDecoder::ReleaseState(void** state)
{
    PngLibWrapper::ReleaseState(state);
}

} // namespace ImageEncoding
} // namespace MORV
