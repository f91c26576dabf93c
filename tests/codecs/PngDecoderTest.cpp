/*
 * Builds small PNG files in memory, decodes them and compares single pixels with values worked out
 * by hand; two photographs and a set of damaged files are decoded as well. Pixels are expected in
 * the order blue, green, red, alpha, with colour already blended over white or the file's own
 * background while the alpha value is kept. Most tests fill a PngSpec, pass it through MakePng and
 * DecodePng and read the result with PicturePixel. Failures are told apart by the error text and
 * the captured log.
 */
#include "CodecTestSupport.h"

#include "MORVImageEncoding/source/ImageEncoding.h"
#include "MORVImageEncoding/source/encodings/png/PngDecoder.h"

#include <gtest/gtest.h>

#include <iterator>

#include <png.h>

using namespace MORV;
using namespace MORV::ImageEncoding;
using codectest::BGRA;
using codectest::ExpectPhotoDecoded;
using codectest::MakePng;
using codectest::Photo;
using codectest::PhotoPixel;
using codectest::PicturePixel;
using codectest::PngSpec;

namespace {

// Values of an independent decoder (OpenCV's imread) for the photographs.
const PhotoPixel kAstronaut[] = {
    {0, 0, 151, 147, 154},  {511, 0, 110, 119, 125}, {0, 511, 172, 167, 184}, {511, 511, 0, 0, 0},
    {256, 256, 7, 14, 19},  {170, 128, 205, 203, 211}, {17, 507, 145, 143, 167},
};
// The first four entries are the corners of the 1280 x 926 picture, so a flipped or shifted image
// shows up. The channels are equal here, which leaves a red and blue swap to be caught by the
// astronaut.
const PhotoPixel kSolvay[] = {
    {0, 0, 228, 228, 228},   {1279, 0, 171, 171, 171}, {0, 925, 107, 107, 107}, {1279, 925, 235, 235, 235},
    {640, 463, 1, 1, 1},     {426, 231, 161, 161, 161}, {17, 921, 235, 235, 235},
};

// Calls PngDecoder directly with a new decoder each time, so no decoder state carries over between
// calls. The photograph test goes through the general Decode function instead.
int32_t DecodePng(const std::vector<uint8_t>& bytes, ImageBGRA32& image, UTF8String* error = nullptr)
{
    PngDecoder decoder;
    return decoder.Decode(bytes.data(), static_cast<int32_t>(bytes.size()), image, error);
}

// One row of 16-bit samples, little endian as MakePng expects them.
std::vector<uint8_t> Row16(std::initializer_list<uint16_t> samples)
{
    std::vector<uint8_t> row;
    for (uint16_t s : samples) {
        // Low byte first: 0x1234 is stored as 0x34, 0x12.
        row.push_back(static_cast<uint8_t>(s));
        row.push_back(static_cast<uint8_t>(s >> 8));
    }
    return row;
}

} // namespace

TEST(PngDecoder, Photographs)
{
    const Photo photos[] = {
        {"astronaut.png", 512, 512, kAstronaut, std::size(kAstronaut)},
        {"solvay_1927.png", 1280, 926, kSolvay, std::size(kSolvay)},
    };
    for (const Photo& photo : photos) {
        const std::vector<uint8_t> bytes = codectest::ReadTestFile(photo.name);
        ImageBGRA32 image;
        ASSERT_EQ(Decode(image, bytes.data(), static_cast<int32_t>(bytes.size()), 0, nullptr), 0) << photo.name;
        ExpectPhotoDecoded(image, photo);
    }
}

TEST(PngDecoder, CanDecode)
{
    PngDecoder decoder;
    const uint8_t signature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    EXPECT_TRUE(decoder.CanDecode(signature, 8));
    // The length may be shorter than the signature: one matching byte is enough, but zero bytes
    // are not.
    EXPECT_TRUE(decoder.CanDecode(signature, 1));
    EXPECT_FALSE(decoder.CanDecode(signature, 0));
    EXPECT_FALSE(decoder.CanDecode(nullptr, 8));
    const uint8_t bad[8] = {0x89, 'P', 'N', 'X', 0x0D, 0x0A, 0x1A, 0x0A};
    EXPECT_FALSE(decoder.CanDecode(bad, 8));
}

TEST(PngDecoder, TransparencyAgainstWhiteAndBackground)
{
    // RGBA pixels: transparent black, opaque green, half-transparent red.
    PngSpec spec;
    spec.width = 3;
    spec.colorType = PNG_COLOR_TYPE_RGB_ALPHA;
    spec.rows = {{0, 0, 0, 0, 0, 200, 0, 255, 255, 0, 0, 128}};
    ImageBGRA32 image;
    ASSERT_EQ(DecodePng(MakePng(spec), image), 0);
    EXPECT_EQ(PicturePixel(image, 0, 0), (BGRA{255, 255, 255, 0}));
    EXPECT_EQ(PicturePixel(image, 1, 0), (BGRA{0, 200, 0, 255}));
    // Blue and green are 255 x (1 - 128/255) + 0.5 = 127.5, cut to 127; red gets 128 from the
    // pixel and 127 from white, which makes 255.
    EXPECT_EQ(PicturePixel(image, 2, 0), (BGRA{127, 127, 255, 128}));

    // The pixels stay the same and only the background is added, so white must give way to it. The
    // image object is reused, so the second decode must replace the first picture.
    spec.hasBackground = true;
    spec.bkgdRed = 10;
    spec.bkgdGreen = 20;
    spec.bkgdBlue = 30;
    ASSERT_EQ(DecodePng(MakePng(spec), image), 0);
    EXPECT_EQ(PicturePixel(image, 0, 0), (BGRA{30, 20, 10, 0}));
    EXPECT_EQ(PicturePixel(image, 1, 0), (BGRA{0, 200, 0, 255}));
    // 30 x (1 - a) + 0.5 with a = 128/255 in single precision gives 15.44 -> 15, and so on.
    EXPECT_EQ(PicturePixel(image, 2, 0), (BGRA{15, 10, 133, 128}));
}

TEST(PngDecoder, PaletteWithTransparencyChunk)
{
    PngSpec spec;
    spec.width = 4;
    spec.colorType = PNG_COLOR_TYPE_PALETTE;
    // Red, green, blue triples: entry 2 is 12, 34, 56 and comes out as 56, 34, 12.
    spec.palette = {255, 0, 0, 0, 0, 255, 12, 34, 56, 1, 2, 3};
    spec.paletteAlpha = {128, 0, 255}; // the fourth entry has no alpha: opaque
    spec.rows = {{0, 1, 2, 3}};
    ImageBGRA32 image;
    ASSERT_EQ(DecodePng(MakePng(spec), image), 0);
    // Red with alpha 128 must blend exactly as the same colour does in an RGBA file.
    EXPECT_EQ(PicturePixel(image, 0, 0), (BGRA{127, 127, 255, 128}));
    EXPECT_EQ(PicturePixel(image, 1, 0), (BGRA{255, 255, 255, 0}));
    EXPECT_EQ(PicturePixel(image, 2, 0), (BGRA{56, 34, 12, 255}));
    EXPECT_EQ(PicturePixel(image, 3, 0), (BGRA{3, 2, 1, 255}));
}

TEST(PngDecoder, GrayscaleKinds)
{
    struct Case {
        const char* what;
        PngSpec spec;
        std::vector<BGRA> want;
    };
    PngSpec gray8;
    gray8.width = 3;
    gray8.colorType = PNG_COLOR_TYPE_GRAY;
    gray8.rows = {{0, 77, 255}};
    PngSpec gray1;
    gray1.width = 8;
    gray1.bitDepth = 1;
    gray1.colorType = PNG_COLOR_TYPE_GRAY;
    gray1.rows = {{0xA0}}; // 1 0 1 0 0 0 0 0
    PngSpec grayAlpha;
    grayAlpha.width = 2;
    grayAlpha.colorType = PNG_COLOR_TYPE_GRAY_ALPHA;
    grayAlpha.rows = {{100, 255, 100, 0}};
    const Case cases[] = {
        {"8-bit", gray8, {{0, 0, 0, 255}, {77, 77, 77, 255}, {255, 255, 255, 255}}},
        {"1-bit", gray1, {{255, 255, 255, 255}, {0, 0, 0, 255}, {255, 255, 255, 255}, {0, 0, 0, 255}}},
        {"with alpha", grayAlpha, {{100, 100, 100, 255}, {255, 255, 255, 0}}},
    };
    for (const Case& c : cases) {
        ImageBGRA32 image;
        ASSERT_EQ(DecodePng(MakePng(c.spec), image), 0) << c.what;
        // Runs over the expected values, not the width: the 1-bit row has eight pixels, of which
        // the first four are compared.
        for (size_t x = 0; x < c.want.size(); ++x)
            EXPECT_EQ(PicturePixel(image, static_cast<int>(x), 0), c.want[x]) << c.what << " " << x;
    }
}

TEST(PngDecoder, SixteenBitsAndTheLowBitsOfTheBackground)
{
    PngSpec spec;
    spec.width = 2;
    spec.bitDepth = 16;
    spec.colorType = PNG_COLOR_TYPE_RGB_ALPHA;
    spec.rows = {Row16({0x1234, 0xABCD, 0xFF00, 0xFFFF, 0, 0, 0, 0})};
    spec.hasBackground = true;
    // High and low bytes differ in all three components, so the result shows which half is used.
    spec.bkgdRed = 0x12AB;
    spec.bkgdGreen = 0x3400;
    spec.bkgdBlue = 0x56FF;
    ImageBGRA32 image;
    ASSERT_EQ(DecodePng(MakePng(spec), image), 0);
    // Samples keep their high byte: 0x1234 gives 0x12.
    EXPECT_EQ(PicturePixel(image, 0, 0), (BGRA{0xFF, 0xAB, 0x12, 0xFF}));
    // The transparent pixel shows the background's low bytes instead: 0x12AB gives 0xAB, not 0x12.
    EXPECT_EQ(PicturePixel(image, 1, 0), (BGRA{0xFF, 0x00, 0xAB, 0x00}));
}

TEST(PngDecoder, RowsAreStoredBottomUpAlsoWhenInterlaced)
{
    PngSpec spec;
    // Interlacing works on 8 x 8 tiles; the ninth column and row add partly filled ones.
    spec.width = 9;
    spec.height = 9;
    spec.colorType = PNG_COLOR_TYPE_RGB;
    for (uint32_t y = 0; y < 9; ++y) {
        std::vector<uint8_t> row;
        for (uint32_t x = 0; x < 9; ++x)
            row.insert(row.end(), {uint8_t(x * 20), uint8_t(y * 20), uint8_t(x + y)});
        spec.rows.push_back(row);
    }
    for (bool interlaced : {false, true}) {
        spec.interlaced = interlaced;
        codectest::LogCapture log;
        ImageBGRA32 image;
        ASSERT_EQ(DecodePng(MakePng(spec), image), 0);
        EXPECT_TRUE(log.Entries().empty()) << interlaced;
        for (int y = 0; y < 9; ++y)
            for (int x = 0; x < 9; ++x) {
                // Row 0 in memory is the bottom of the picture, so picture row y is found at 8 -
                // y.
                const uint8_t* q = image.GetRow(8 - y) + 4 * x;
                ASSERT_EQ((BGRA{q[0], q[1], q[2], q[3]}), (BGRA{x + y, y * 20, x * 20, 255}))
                    << interlaced << " " << x << "," << y;
            }
    }
}

TEST(PngDecoder, DamagedFiles)
{
    const std::vector<uint8_t> photo = codectest::ReadTestFile("astronaut.png");
    std::vector<uint8_t> badCrc = photo;
    // IHDR's CRC starts after the signature (8), length (4), type (4) and data (13): 8 + 4 + 4 +
    // 13 = 29.
    badCrc[29] ^= 0xFF; // the CRC of IHDR
    // The 12 bytes cut in the second case are a whole empty end chunk: length, type and CRC.
    // Keeping 20 bytes leaves the width but not the height.
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        const char* message;
    } cases[] = {
        {"cut in the image data", std::vector<uint8_t>(photo.begin(), photo.begin() + photo.size() / 2), "ln 61"},
        {"end chunk missing", std::vector<uint8_t>(photo.begin(), photo.end() - 12), "ln 61"},
        {"cut in the header", std::vector<uint8_t>(photo.begin(), photo.begin() + 20), "ln 88"},
        {"only the signature", std::vector<uint8_t>(photo.begin(), photo.begin() + 8), "ln 88"},
        {"damaged header CRC", badCrc, "ln 88"},
        {"20000 x 20000", codectest::HeaderOnlyPng(20000, 20000), "ln 78: unreasonable buffer size"},
        {"width of 2^31", codectest::HeaderOnlyPng(0x80000000u, 1), "ln 88"},
        {"65536 x 65536: area 0 modulo 2^32", codectest::HeaderOnlyPng(65536, 65536), "ln 88"},
        {"zero height", codectest::HeaderOnlyPng(16, 0), "ln 88"},
    };
    for (const Case& c : cases) {
        codectest::LogCapture log;
        ImageBGRA32 image;
        UTF8String error;
        // The return value is 8 in every case, so only the message separates them.
        EXPECT_EQ(DecodePng(c.bytes, image, &error), 8) << c.what;
        EXPECT_NE(std::string(error.c_str()).find(c.message), std::string::npos) << c.what << ": " << error.c_str();
        // These two sizes are turned down by the decoder's own checks, not by libpng, so no libpng
        // log entry is required. 65536 x 65536 is 2^32, which wraps to 0 in 32 bits.
        const bool refusedByUs = std::string(c.message) == "ln 78: unreasonable buffer size" ||
                                 std::string(c.what).find("modulo") != std::string::npos;
        if (!refusedByUs) {
            EXPECT_TRUE(log.Contains(2, "MORVImageEncoding: libpng error: ")) << c.what;
        }
    }
}
