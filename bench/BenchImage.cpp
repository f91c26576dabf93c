#include "BenchImage.h"

#include <fstream>
#include <iterator>

#include "MORVFoundation/public/ImageBGRA32.h"
#include "MORVFoundation/public/UTF8String.h"
#include "MORVImageEncoding/source/ImageEncoding.h"

namespace VexluneBench {

bool loadRgbImage(const std::string& path, RgbImage& out, std::string& error)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = "cannot open " + path;
        return false;
    }
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (bytes.empty() || bytes.size() > static_cast<size_t>(MORV::ImageEncoding::kMaxEncodedDataSize)) {
        error = path + ": empty or too large";
        return false;
    }
    MORV::ImageEncoding::RegisterCodecs();
    MORV::ImageBGRA32 image;
    MORV::UTF8String message;
    int32_t rc = MORV::ImageEncoding::Decode(image, bytes.data(), static_cast<int32_t>(bytes.size()), 0, &message);
    if (rc != 0) {
        error = path + ": decoding failed with code " + std::to_string(rc) +
                (message.c_str()[0] ? std::string(": ") + message.c_str() : std::string());
        return false;
    }
    out.width = image.GetWidth();
    out.height = image.GetHeight();
    out.pixels.assign(static_cast<size_t>(out.width) * out.height * 3, 0);
    for (int y = 0; y < out.height; ++y) {
        const uint8_t* src = image.GetRow(image.IsBottomUp() ? out.height - 1 - y : y);
        uint8_t* dst = out.pixels.data() + static_cast<size_t>(y) * out.width * 3;
        for (int x = 0; x < out.width; ++x) {
            dst[3 * x + 0] = src[4 * x + 2];
            dst[3 * x + 1] = src[4 * x + 1];
            dst[3 * x + 2] = src[4 * x + 0];
        }
    }
    return true;
}

} // namespace VexluneBench
