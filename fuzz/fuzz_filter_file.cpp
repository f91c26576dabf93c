// The false-positive filter file: the input written as a file, loaded as the module loads a
// filter, and a filter that loads applied to a face-sized patch.
#include <cstddef>
#include <cstdint>
#include <string>

#include <boost/gil.hpp>

#include "FuzzSupport.h"
#include "MORVPlugin/Vexlune/source/FaceFilterHog.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1u << 21))
        return 0;
    const std::string path = VexluneFuzz::TempPath("filter.bin");
    if (!VexluneFuzz::WriteFile(path, data, size))
        return 0;
    MORV::FaceFilterHOG filter;
    if (filter.Load(MORV::UTF8String(path.c_str())) != 0)
        return 0;
    boost::gil::rgb8_image_t patch(MORV::FaceFilterHOG::kWindowWidth, MORV::FaceFilterHOG::kWindowHeight);
    const boost::gil::rgb8_view_t pixels = boost::gil::view(patch);
    for (int32_t y = 0; y < pixels.height(); ++y)
        for (int32_t x = 0; x < pixels.width(); ++x)
            pixels(x, y) = boost::gil::rgb8_pixel_t(static_cast<uint8_t>(x * 3), static_cast<uint8_t>(y * 2),
                                                    static_cast<uint8_t>(x ^ y));
    double score = 0.0;
    filter.Apply(boost::gil::const_view(patch), 0.75, score);
    return 0;
}
