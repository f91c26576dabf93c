// The detector model file: the input (after its first byte) written as a .bin file (first byte
// even) or a .xml file (odd), read as the module reads a model, and a model that reads searched
// over a small picture, so that its features are compiled and evaluated.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include <boost/shared_ptr.hpp>

#include "FuzzSupport.h"
#include "detection/detector/FaceDetector.h"
#include "detection/detector/FaceRecordArray.h"
#include "detection/image/ImageView.h"

namespace {

std::u16string Utf16(const std::string& path)
{
    return std::u16string(path.begin(), path.end()); // the temporary paths are ASCII
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0 || size > (1u << 21))
        return 0;
    const std::string path = VexluneFuzz::TempPath((data[0] & 1) != 0 ? "model.xml" : "model.bin");
    if (!VexluneFuzz::WriteFile(path, data + 1, size - 1))
        return 0;
    boost::shared_ptr<DetectorAPI::FaceDetector> detector;
    if (DetectorAPI::MakeFaceDetector(Utf16(path), false, &detector) != 0 || !detector)
        return 0;
    // A picture with some structure: a bright square on a gradient.
    const int32_t width = 64, height = 48;
    std::vector<uint8_t> gray(static_cast<size_t>(width) * height);
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x)
            gray[static_cast<size_t>(y) * width + x] =
                static_cast<uint8_t>(x >= 20 && x < 44 && y >= 12 && y < 36 ? 230 : (x * 3 + y * 2) & 0xFF);
    const DetectionUtils::AnyImageView view(
        boost::gil::interleaved_view(width, height, reinterpret_cast<const boost::gil::gray8_pixel_t*>(gray.data()),
                                     width));
    FaceRecordArray out;
    detector->detect(&view, &out);
    out.destroy();
    return 0;
}
