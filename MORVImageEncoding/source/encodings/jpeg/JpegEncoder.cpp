/*
 * Compresses a BGRA image into the caller's buffer through the JPEG wrapper, at one fixed quality.
 */
#include "MORVImageEncoding/source/encodings/jpeg/JpegEncoder.h"

#include "MORVImageEncoding/source/encodings/jpeg/JpegLibWrapper.h"

namespace MORV {
namespace ImageEncoding {

int32_t JpegEncoder::GetMaxEncodedSize(const ImageBGRA32& image)
{
    if (image.GetPixels() == nullptr || image.GetWidth() <= 0 || image.GetHeight() <= 0)
        return 0;
    // The extra 4096 bytes leave room for headers and tables, which outweigh the pixels of a tiny
    // image: 1 x 1 gives 4100.
    const int64_t size = image.GetByteCount() + 4096;
    return size > INT32_MAX ? 0 : static_cast<int32_t>(size);
}

int32_t JpegEncoder::Encode(const ImageBGRA32& image, void* buffer, int32_t capacity, int32_t* written,
                            UTF8String* error)
{
    if (error != nullptr)
        error->Clear();
    int32_t produced = 0;
    const int result = JpegLibWrapper::Encode(image.GetPixels(), image.GetWidth(), image.GetHeight(),
                                              image.GetRowBytes(), image.IsBottomUp(), kQuality, buffer,
                                              capacity, &produced);
    // A negative result is an error and a positive one the count of bytes that did not fit; in
    // both cases written keeps its old value.
    if (result != 0)
        return 1;
    if (written != nullptr)
        *written = produced;
    return 0;
}

} // namespace ImageEncoding
} // namespace MORV
