/*
 * Tests the BMP decoder and encoder on small images whose bytes can be worked out by hand. Decoder
 * tests build their files with MakeBmp, which stores whatever file size it is told, so header and
 * data can be made to disagree. Encoder tests compare with a literal 54-byte header or decode the
 * result again. Result codes are compared as plain numbers: 0 for success, 1 for a refused file,
 * and 2 and 13 from the encoder for an empty image and a buffer that is too small.
 */
#include "CodecTestSupport.h"

#include "MORVImageEncoding/source/encodings/bmp/BmpDecoder.h"
#include "MORVImageEncoding/source/encodings/bmp/BmpEncoder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <iterator>

using namespace MORV;
using namespace MORV::ImageEncoding;
using codectest::BGRA;
using codectest::MakeBmp;

namespace {

// Passes no error string, so callers judge by the result code and the image alone.
int32_t DecodeBytes(const std::vector<uint8_t>& bytes, ImageBGRA32& image)
{
    BmpDecoder decoder;
    return decoder.Decode(bytes.data(), static_cast<int32_t>(bytes.size()), image, nullptr);
}

// Counts rows as they are stored, not from the top of the picture, so tests can check the storage
// order itself. PicturePixel in the support code is the one that turns rows over.
BGRA RowPixel(const ImageBGRA32& image, int row, int x)
{
    const uint8_t* p = image.GetRow(row) + 4 * x;
    return {p[0], p[1], p[2], p[3]};
}

} // namespace

TEST(BmpDecoder, CanDecode)
{
    BmpDecoder decoder;
    // The third byte lies outside the length passed, so two bytes have to be enough for a match.
    const uint8_t bm[] = {'B', 'M', 0};
    const uint8_t mb[] = {'M', 'B'};
    EXPECT_TRUE(decoder.CanDecode(bm, 2));
    EXPECT_FALSE(decoder.CanDecode(bm, 1));
    EXPECT_FALSE(decoder.CanDecode(mb, 2));
    EXPECT_FALSE(decoder.CanDecode(nullptr, 2));
}

TEST(BmpDecoder, TwentyFourBitsWithRowPadding)
{
    // 2 x 2, rows of 6 pixel bytes padded to 8; bfSize 70 gives a padding of 2.
    const std::vector<uint8_t> pixels = {10, 20, 30, 40, 50, 60, 0xEE, 0xEE,
                                         70, 80, 90, 100, 110, 120, 0xEE, 0xEE};
    ImageBGRA32 image;
    // Starts non-empty so that the check below proves a successful decode clears it.
    UTF8String error("stale");
    BmpDecoder decoder;
    const std::vector<uint8_t> bytes = MakeBmp(2, 2, 24, 70, pixels);
    ASSERT_EQ(decoder.Decode(bytes.data(), static_cast<int32_t>(bytes.size()), image, &error), 0);
    EXPECT_TRUE(error.IsEmpty());
    ASSERT_EQ(image.GetWidth(), 2);
    ASSERT_EQ(image.GetHeight(), 2);
    EXPECT_TRUE(image.IsBottomUp());
    // File row 0 (the bottom row of the picture) is image row 0.
    EXPECT_EQ(RowPixel(image, 0, 0), (BGRA{10, 20, 30, 255}));
    EXPECT_EQ(RowPixel(image, 0, 1), (BGRA{40, 50, 60, 255}));
    EXPECT_EQ(RowPixel(image, 1, 0), (BGRA{70, 80, 90, 255}));
    EXPECT_EQ(RowPixel(image, 1, 1), (BGRA{100, 110, 120, 255}));
}

// The counterpart of the 24-bit case, where alpha is filled with 255: here the fourth byte of each
// pixel must survive. 54 + 16 = 70 leaves no padding, so the pixel block can be compared in one
// piece.
TEST(BmpDecoder, ThirtyTwoBitsKeepAlpha)
{
    const std::vector<uint8_t> pixels = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    ImageBGRA32 image;
    ASSERT_EQ(DecodeBytes(MakeBmp(2, 2, 32, 70, pixels), image), 0);
    EXPECT_EQ(std::memcmp(image.GetPixels(), pixels.data(), 16), 0);
}

TEST(BmpDecoder, RefusedHeaders)
{
    // Enough data for 2 x 2 pixels at 32 bits. Most cases change one header value against a file
    // that would otherwise fit.
    const std::vector<uint8_t> four(16, 7);
    // The last two MakeBmp arguments, where given, are planes and compression. The huge cases use
    // the largest bfSize the field can hold. For 0x10000 x 0x10000 x 4 the product is 2 to the
    // power 34, whose low 32 bits are 0, so a 32-bit calculation would see an image without pixel
    // bytes.
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
    } cases[] = {
        {"200 extra bytes give a padding of 100", MakeBmp(2, 2, 32, 70 + 200, four)},
        {"bfSize below the pixels", MakeBmp(2, 2, 32, 69, four)},
        {"16 bits", MakeBmp(2, 2, 16, 70, four)},
        {"two planes", MakeBmp(2, 2, 32, 70, four, 2)},
        {"compressed", MakeBmp(2, 2, 32, 70, four, 1, 1)},
        {"zero width", MakeBmp(0, 2, 32, 70, four)},
        {"negative width", MakeBmp(-2, 2, 32, 70, four)},
        {"zero height", MakeBmp(2, 0, 32, 70, four)},
        {"huge width", MakeBmp(0x7FFFFFFF, 1, 32, 0xFFFFFFFF, four)},
        {"huge width and height", MakeBmp(0x7FFFFFFF, 0x7FFFFFFF, 32, 0xFFFFFFFF, four)},
        {"huge area", MakeBmp(40000, 40000, 24, 0xFFFFFFFF, four)},
        {"width x height x B wraps 32 bits", MakeBmp(0x10000, 0x10000, 32, 0xFFFFFFFF, four)},
        {"header cut short", MakeBmp(2, 2, 32, 70, {})},
    };
    // Cuts the last case to one byte less than the 54-byte header. This goes by position, so a new
    // case has to be added before that entry.
    cases[std::size(cases) - 1].bytes.resize(53);
    for (Case& c : cases) {
        ImageBGRA32 image;
        EXPECT_EQ(DecodeBytes(c.bytes, image), 1) << c.what;
    }
    std::vector<uint8_t> wrongType = MakeBmp(2, 2, 32, 70, four);
    wrongType[1] = 'A';
    ImageBGRA32 image;
    EXPECT_EQ(DecodeBytes(wrongType, image), 1);
}

TEST(BmpDecoder, NegativeHeightIsLoggedAndRefused)
{
    // Must exist before the decode, since it collects only what is logged during its lifetime.
    codectest::LogCapture log;
    ImageBGRA32 image;
    EXPECT_EQ(DecodeBytes(MakeBmp(2, -2, 32, 70, std::vector<uint8_t>(16, 1)), image), 1);
    const auto entries = log.Entries();
    // An ASSERT, because the lines below index the first entry.
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].level, 2u);
    EXPECT_EQ(entries[0].verbosity, 4u);
    EXPECT_NE(entries[0].message.find("MORVImageEncoding: negative image height encountered. fix me"),
              std::string::npos);
}

TEST(BmpDecoder, PixelsNotDeliveredAreZero)
{
    // bfSize promises two rows, the data holds one and a half pixels of the second.
    for (uint16_t bits : {uint16_t(32), uint16_t(24)}) {
        const int bpp = bits / 8;
        // One full row, one pixel and a single byte of the next: 13 bytes at 32 bits, 10 at 24
        // bits.
        std::vector<uint8_t> pixels(static_cast<size_t>(2 * bpp + bpp + 1), 9);
        // 70 or 66, which is exactly two rows, so the padding is 0 in both cases, even for 24-bit
        // rows of 6 bytes.
        const uint32_t fileSize = 54 + 2 * 2 * bpp;
        ImageBGRA32 image;
        ASSERT_TRUE(image.Resize(2, 2));
        // Old contents in an image of the same size show whether the decoder clears what it does
        // not fill.
        std::memset(image.GetPixels(), 0xAB, 16);
        const std::vector<uint8_t> bytes = MakeBmp(2, 2, bits, fileSize, pixels);
        ASSERT_EQ(DecodeBytes(bytes, image), 0) << bits;
        const uint8_t a = bits == 32 ? 9 : 255;
        EXPECT_EQ(RowPixel(image, 0, 0), (BGRA{9, 9, 9, a}));
        EXPECT_EQ(RowPixel(image, 0, 1), (BGRA{9, 9, 9, a}));
        EXPECT_EQ(RowPixel(image, 1, 0), (BGRA{9, 9, 9, a}));
        // The pixel that got one byte counts as missing. Its alpha is 0 too, even at 24 bits,
        // where delivered pixels get 255.
        EXPECT_EQ(RowPixel(image, 1, 1), (BGRA{0, 0, 0, 0})) << bits;
    }
}

TEST(BmpEncoder, SizesAndHeader)
{
    ImageBGRA32 image;
    ASSERT_TRUE(image.Resize(3, 2));
    // The values 0 to 69 are all different, so a misplaced byte would show in the comparison.
    for (int i = 0; i < 24; ++i)
        image.GetPixels()[i] = static_cast<uint8_t>(i * 3);
    BmpEncoder encoder;
    // 54 header bytes + 3 x 2 x 4 pixel bytes = 78.
    EXPECT_EQ(encoder.GetMaxEncodedSize(image), 78);
    std::vector<uint8_t> buffer(78, 0xCC);
    int32_t written = -1;
    UTF8String error("stale");
    // One byte short. This call comes first, while the buffer still holds its 0xCC fill and
    // written is still -1, so any write would be seen. The error string is expected to be empty
    // although the call fails.
    EXPECT_EQ(encoder.Encode(image, buffer.data(), 77, &written, &error), 13);
    EXPECT_EQ(written, -1);
    EXPECT_EQ(buffer[0], 0xCC); // nothing written
    EXPECT_TRUE(error.IsEmpty());
    ASSERT_EQ(encoder.Encode(image, buffer.data(), 78, &written, nullptr), 0);
    EXPECT_EQ(written, 78);
    const std::vector<uint8_t> header = {
        'B', 'M', 78, 0, 0, 0, 0, 0, 0, 0, 54, 0, 0, 0,          // file header
        40, 0, 0, 0, 3, 0, 0, 0, 2, 0, 0, 0, 1, 0, 32, 0,      // size, width, height, planes, bits
        0, 0, 0, 0, 24, 0, 0, 0, 90, 0, 0, 0, 90, 0, 0, 0,     // compression, image size, resolution
        0, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(std::vector<uint8_t>(buffer.begin(), buffer.begin() + 54), header);
    EXPECT_EQ(std::memcmp(buffer.data() + 54, image.GetPixels(), 24), 0);

    ImageBGRA32 empty;
    EXPECT_EQ(encoder.GetMaxEncodedSize(empty), 0);
    // The buffer would be large enough, so the code 2 comes from the image being empty.
    EXPECT_EQ(encoder.Encode(empty, buffer.data(), 78, &written, nullptr), 2);
}

TEST(BmpCodec, RoundTrips)
{
    // 32 bits through the encoder, and 24 bits with padding 3 (1 pixel rows) built by hand.
    ImageBGRA32 image;
    ASSERT_TRUE(image.Resize(7, 5));
    // 13 is odd, so i * 13 + 1 does not repeat modulo 256 within these 140 bytes, and swapped rows
    // or channels cannot go unnoticed.
    for (int i = 0; i < 7 * 5 * 4; ++i)
        image.GetPixels()[i] = static_cast<uint8_t>(i * 13 + 1);
    BmpEncoder encoder;
    std::vector<uint8_t> buffer(static_cast<size_t>(encoder.GetMaxEncodedSize(image)));
    int32_t written = 0;
    ASSERT_EQ(encoder.Encode(image, buffer.data(), static_cast<int32_t>(buffer.size()), &written, nullptr), 0);
    ImageBGRA32 back;
    ASSERT_EQ(DecodeBytes(buffer, back), 0);
    ASSERT_EQ(back.GetWidth(), 7);
    ASSERT_EQ(back.GetHeight(), 5);
    EXPECT_EQ(std::memcmp(back.GetPixels(), image.GetPixels(), 7 * 5 * 4), 0);

    // Each row has 3 pixel bytes and 3 of padding. The padding follows from bfSize: 18 / 3 rows =
    // 6 bytes, less 3 for the pixel. Rounding rows up to 4 bytes would give 1 instead.
    const std::vector<uint8_t> rows = {1, 2, 3, 0, 0, 0, 4, 5, 6, 0, 0, 0, 7, 8, 9, 0, 0, 0};
    ImageBGRA32 tall;
    ASSERT_EQ(DecodeBytes(MakeBmp(1, 3, 24, 54 + 18, rows), tall), 0);
    EXPECT_EQ(RowPixel(tall, 0, 0), (BGRA{1, 2, 3, 255}));
    EXPECT_EQ(RowPixel(tall, 1, 0), (BGRA{4, 5, 6, 255}));
    EXPECT_EQ(RowPixel(tall, 2, 0), (BGRA{7, 8, 9, 255}));
}

TEST(BmpEncoder, TopDownImagesAreTurnedOver)
{
    uint8_t topDown[8] = {1, 1, 1, 1, 2, 2, 2, 2}; // row 0 is the top row here
    ImageBGRA32 image;
    // The false marks the rows as running from the top down, the opposite of what the file stores.
    ASSERT_TRUE(image.Attach(topDown, 1, 2, false));
    BmpEncoder encoder;
    // 54 + 2 rows of one 4-byte pixel = 62, so the rows start at offsets 54 and 58.
    std::vector<uint8_t> buffer(62);
    int32_t written = 0;
    ASSERT_EQ(encoder.Encode(image, buffer.data(), 62, &written, nullptr), 0);
    EXPECT_EQ(buffer[54], 2); // the bottom row first
    EXPECT_EQ(buffer[58], 1);
}
