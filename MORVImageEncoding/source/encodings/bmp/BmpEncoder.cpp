/*
 * Serialises a BGRA image as a 54-byte header followed by its rows. Both methods take the size
 * from one helper, so the estimate is exactly the number of bytes that encoding needs and reports.
 * Image and capacity are checked before the buffer is touched, so a failed call writes nothing
 * into it.
 */
#include "MORVImageEncoding/source/encodings/bmp/BmpEncoder.h"

#include "MORVImageEncoding/source/encodings/bmp/BmpFormat.h"

#include <cstring>

namespace MORV {
namespace ImageEncoding {

namespace {

// w x h x 4 + 54 in 64 bits; -1 for an image without pixels or too large for an i32 size.
int64_t EncodedSize(const ImageBGRA32& image)
{
    if (image.GetPixels() == nullptr || image.GetWidth() <= 0 || image.GetHeight() <= 0)
        return -1;
    // A 2 x 2 image gives 16 + 54 = 70 bytes.
    const int64_t size = image.GetByteCount() + BmpFormat::kHeaderSize;
    return size > INT32_MAX ? -1 : size;
}

} // namespace

int32_t BmpEncoder::GetMaxEncodedSize(const ImageBGRA32& image)
{
    const int64_t size = EncodedSize(image);
    return size < 0 ? 0 : static_cast<int32_t>(size);
}

int32_t BmpEncoder::Encode(const ImageBGRA32& image, void* buffer, int32_t capacity, int32_t* written,
                           UTF8String* error)
{
    if (error != nullptr)
        error->Clear();
    const int64_t size = EncodedSize(image);
    if (size < 0)
        return 2;
    if (buffer == nullptr || capacity < size)
        return 13;
    const int32_t width = image.GetWidth();
    const int32_t height = image.GetHeight();
    const uint32_t pixelBytes = static_cast<uint32_t>(image.GetByteCount());
    uint8_t* out = static_cast<uint8_t*>(buffer);
    // Clearing first leaves the fields not set below at zero, among them the compression field at
    // offset 30, which BmpDecoder requires to be 0.
    std::memset(out, 0, BmpFormat::kHeaderSize);
    out[0] = 'B';
    out[1] = 'M';
    BmpFormat::WriteU32(out + 2, static_cast<uint32_t>(size));
    BmpFormat::WriteU32(out + 10, BmpFormat::kHeaderSize);
    BmpFormat::WriteU32(out + 14, BmpFormat::kInfoHeaderSize);
    BmpFormat::WriteU32(out + 18, static_cast<uint32_t>(width));
    BmpFormat::WriteU32(out + 22, static_cast<uint32_t>(height));
    BmpFormat::WriteU16(out + 26, 1);
    // At 32 bits a row is a multiple of four bytes long, so the row padding of the format never
    // arises.
    BmpFormat::WriteU16(out + 28, 32);
    BmpFormat::WriteU32(out + 34, pixelBytes);
    BmpFormat::WriteU32(out + 38, BmpFormat::kPixelsPerMeter);
    BmpFormat::WriteU32(out + 42, BmpFormat::kPixelsPerMeter);

    // Bitmap rows run from the bottom row of the picture up; a top-down image is turned over.
    uint8_t* pixels = out + BmpFormat::kHeaderSize;
    const size_t rowBytes = static_cast<size_t>(width) * 4;
    if (image.IsBottomUp()) {
        std::memcpy(pixels, image.GetPixels(), pixelBytes);
    } else {
        // With a height of 3, output row 0 comes from image row 2 and output row 2 from image row
        // 0.
        for (int32_t y = 0; y < height; ++y)
            std::memcpy(pixels + static_cast<size_t>(y) * rowBytes, image.GetRow(height - 1 - y), rowBytes);
    }
    if (written != nullptr)
        *written = static_cast<int32_t>(size);
    return 0;
}

} // namespace ImageEncoding
} // namespace MORV
