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

// The red and blue bytes of every pixel swapped: the picture's blue, green
// and red bytes in the red, green and blue channels, as the single-image
// request's image loader hands a photo to the detector.
void swapRedBlue(RgbImage& image);

// A video frame made of a photo: the photo scaled (bilinear, its aspect kept)
// to cover width x height, its middle kept, moved right by shiftX and down by
// shiftY pixels (the edge repeating), as BGRA rows with the top of the
// picture last in memory, the host's frame layout.
std::vector<uint8_t> videoFrame(const RgbImage& photo, int width, int height, int shiftX, int shiftY);

} // namespace VexluneBench
