// A photo decoded with the module's codecs and presented upright as 8-bit RGB
// rows, the form the tools hand to the detector and to OpenCV.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace VexluneBench {

struct RgbImage {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> pixels;  // width * 3 bytes a row, top row first
};

// false with a message for a file that cannot be read or decoded.
bool loadRgbImage(const std::string& path, RgbImage& out, std::string& error);

} // namespace VexluneBench
