#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "MORVFoundation/private/Debug.h"
#include "MORVFoundation/public/ImageBGRA32.h"

namespace codectest {

// Collects the log entries of its lifetime through a host log-processor getter.
class LogCapture {
public:
    struct Entry {
        std::string message;
        uint32_t level;
        uint32_t verbosity;
    };
    LogCapture();
    ~LogCapture();
    std::vector<Entry> Entries() const;
    size_t CountLevel(uint32_t level) const;
    // True when some entry of the level contains the text.
    bool Contains(uint32_t level, const std::string& text) const;
};

std::vector<uint8_t> ReadTestFile(const std::string& name); // from the test photographs

// Pixel (x, y) of the picture, y counted from the top, of a bottom-up image.
struct BGRA {
    int b, g, r, a;
    bool operator==(const BGRA& o) const { return b == o.b && g == o.g && r == o.r && a == o.a; }
};
BGRA PicturePixel(const MORV::ImageBGRA32& image, int x, int yFromTop);

// A test photograph with pixels whose values independent decoders give.
struct PhotoPixel {
    int x, y; // y from the top of the picture
    int b, g, r;
};
struct Photo {
    const char* name;
    int width, height;
    const PhotoPixel* pixels;
    size_t count;
};
// The decoded photograph has the photo's size, is stored bottom-up and has
// its pixels (opaque).
void ExpectPhotoDecoded(const MORV::ImageBGRA32& image, const Photo& photo);

// A PNG written by libpng. rows: the file's rows top first, in the file's own sample layout.
struct PngSpec {
    uint32_t width = 1;
    uint32_t height = 1;
    int bitDepth = 8;
    int colorType = 2; // PNG_COLOR_TYPE_RGB
    bool interlaced = false;
    std::vector<std::vector<uint8_t>> rows;
    std::vector<uint8_t> palette;      // r, g, b triples
    std::vector<uint8_t> paletteAlpha; // tRNS of a palette image
    bool hasBackground = false;
    uint16_t bkgdRed = 0, bkgdGreen = 0, bkgdBlue = 0, bkgdGray = 0;
    uint8_t bkgdIndex = 0;
};
std::vector<uint8_t> MakePng(const PngSpec& spec);

// A JPEG written by libjpeg from interleaved samples (top row first) of the given colour space.
// jpegSpace is the colour space stored in the file (for example YCCK for CMYK input).
std::vector<uint8_t> MakeJpeg(const std::vector<uint8_t>& samples, int width, int height, int components,
                              int inSpace, int jpegSpace, int quality, bool progressive = false);

// Decodes with libjpeg alone into interleaved samples of the requested output space, top row
// first.
std::vector<uint8_t> DecodeJpegRaw(const std::vector<uint8_t>& jpeg, int outSpace, int* width, int* height);

// A bitmap: the 54 header bytes with the given fields followed by the pixel bytes.
std::vector<uint8_t> MakeBmp(int32_t width, int32_t height, uint16_t bitCount, uint32_t fileSize,
                             const std::vector<uint8_t>& pixelBytes, uint16_t planes = 1,
                             uint32_t compression = 0);

// The chunk bytes of a PNG appended to out: length, type, data, CRC.
void AppendChunk(std::vector<uint8_t>& out, const char* type, const std::vector<uint8_t>& data);
// A PNG of the signature, an 8-bit RGBA header of the given size, an empty compressed stream
// and the end chunk.
std::vector<uint8_t> HeaderOnlyPng(uint32_t width, uint32_t height);

} // namespace codectest
