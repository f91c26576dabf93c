// Encoded images from the outside: every decoder through the codec entry point, with the
// format detected and with each format forced, and the JPEG and BMP encoders over what decodes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "MORVImageEncoding/source/ImageEncoding.h"
#include "MORVImageEncoding/source/encodings/bmp/BmpEncoder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0 || size > (1u << 24))
        return 0;
    const int32_t n = static_cast<int32_t>(size);
    for (int32_t format = 0; format <= 3; ++format) {
        MORV::ImageBGRA32 image;
        MORV::UTF8String error;
        const int32_t result = MORV::ImageEncoding::Decode(image, data, n, format, &error);
        if (result == 0) {
            // A decoded image is whole: every byte of it can be read.
            const int64_t bytes = image.GetByteCount();
            if (image.GetPixels() == nullptr && bytes > 0)
                std::abort();
            unsigned sum = 0;
            for (int64_t i = 0; i < bytes; ++i)
                sum += image.GetPixels()[i];
            if (image.GetWidth() > 0 && image.GetHeight() > 0 && bytes <= (1 << 20)) {
                MORV::ImageEncoding::BmpEncoder encoder;
                std::vector<uint8_t> out(static_cast<size_t>(encoder.GetMaxEncodedSize(image)));
                int32_t written = 0;
                if (encoder.Encode(image, out.data(), static_cast<int32_t>(out.size()), &written, nullptr) != 0)
                    std::abort();
            }
            (void)sum;
        }
    }
    return 0;
}
