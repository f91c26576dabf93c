/*
 * Tests the JPEG decoder and encoder against pixel values from other decoders, against libjpeg
 * used directly, and against each other. Damaged inputs are made by patching, cutting or repeating
 * parts of sound files; the tests then check the return code and, in many cases, the error text
 * and captured log. Expected answers are 0 for success, 8 for a failed decode and 1 for a failed
 * encode. A LogCapture has to exist before the decode it observes, and after any decode whose
 * entries must not count.
 */
#include "CodecTestSupport.h"

#include "MORVImageEncoding/source/ImageEncoding.h"
#include "MORVImageEncoding/source/encodings/jpeg/JpegDecoder.h"
#include "MORVImageEncoding/source/encodings/jpeg/JpegEncoder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <iterator>
#include <cstring>

#include <jpeglib.h>

using namespace MORV;
using namespace MORV::ImageEncoding;
using codectest::BGRA;
using codectest::ExpectPhotoDecoded;
using codectest::Photo;
using codectest::PhotoPixel;
using codectest::PicturePixel;

namespace {

// Values of independent decoders (OpenCV's imread, orientation ignored; djpeg for rocket.jpg) for the photographs.
const PhotoPixel kGraceHopper[] = {
    {0, 0, 77, 24, 21},     {511, 0, 189, 114, 76}, {0, 599, 23, 12, 152},  {511, 599, 19, 13, 14},
    {256, 300, 103, 136, 216}, {170, 150, 6, 9, 24}, {17, 595, 11, 10, 12},
};
// The four corners are included, up to the last column and row (639, 426 in a 640 x 427 picture),
// so a flipped or shifted image can't match.
const PhotoPixel kRocket[] = {
    {0, 0, 58, 33, 17},      {639, 0, 36, 18, 7},     {0, 426, 31, 27, 26}, {639, 426, 37, 61, 83},
    {320, 213, 114, 123, 132}, {213, 106, 92, 58, 42}, {17, 422, 47, 41, 42},
};

// Uses a new decoder for each call, so no state carries over between decodes.
int32_t DecodeJpeg(const std::vector<uint8_t>& bytes, ImageBGRA32& image, UTF8String* error = nullptr)
{
    JpegDecoder decoder;
    return decoder.Decode(bytes.data(), static_cast<int32_t>(bytes.size()), image, error);
}

// Encodes into a buffer of the maximum size and trims it to the bytes written. The check is
// non-fatal because the fatal gtest macros work only in functions returning void; after a failure
// the result may be empty.
std::vector<uint8_t> EncodeJpeg(const ImageBGRA32& image)
{
    JpegEncoder encoder;
    std::vector<uint8_t> buffer(static_cast<size_t>(encoder.GetMaxEncodedSize(image)));
    int32_t written = 0;
    EXPECT_EQ(encoder.Encode(image, buffer.data(), static_cast<int32_t>(buffer.size()), &written, nullptr), 0);
    buffer.resize(static_cast<size_t>(written));
    return buffer;
}

// A smooth test picture: B grows to the right, G downwards, R along the diagonal.
void FillGradient(ImageBGRA32& image, int width, int height)
{
    // Width and height must be at least 2, since the ramps divide by width - 1 and height - 1.
    ASSERT_TRUE(image.Resize(width, height));
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            uint8_t* p = image.GetRow(height - 1 - y) + 4 * x; // picture row y
            // Integer division, reaching exactly 255 at the right edge: for width 64, x = 32 gives
            // 129 and x = 63 gives 255.
            p[0] = static_cast<uint8_t>(x * 255 / (width - 1));
            p[1] = static_cast<uint8_t>(y * 255 / (height - 1));
            p[2] = static_cast<uint8_t>((x + y) * 255 / (width + height - 2));
            p[3] = 255;
        }
}

} // namespace

TEST(JpegDecoder, Photographs)
{
    const Photo photos[] = {
        {"grace_hopper.jpg", 512, 600, kGraceHopper, std::size(kGraceHopper)},
        {"rocket.jpg", 640, 427, kRocket, std::size(kRocket)},
    };
    for (const Photo& photo : photos) {
        const std::vector<uint8_t> bytes = codectest::ReadTestFile(photo.name);
        ImageBGRA32 image;
        // Filled beforehand so that the emptiness check below proves a successful decode clears
        // old text.
        UTF8String error("stale");
        ASSERT_EQ(Decode(image, bytes.data(), static_cast<int32_t>(bytes.size()), 0, &error), 0) << photo.name;
        EXPECT_TRUE(error.IsEmpty());
        // Rows are packed without padding: 512 pixels take 2048 bytes.
        EXPECT_EQ(image.GetRowBytes(), photo.width * 4);
        ExpectPhotoDecoded(image, photo);
    }
}

TEST(JpegDecoder, OnlyTheStartMarker)
{
    codectest::LogCapture log;
    const std::vector<uint8_t> soi = {0xFF, 0xD8};
    ImageBGRA32 image;
    UTF8String error;
    // The file ends right after the start marker, so the decode already fails while finding the
    // dimensions, as the error text confirms.
    EXPECT_EQ(DecodeJpeg(soi, image, &error), 8);
    EXPECT_NE(std::string(error.c_str()).find("GetUncompressedDimensions returned code 1"), std::string::npos);
    EXPECT_EQ(log.CountLevel(2), 1u);
    for (const auto& e : log.Entries()) {
        // rfind with position 0 can match only at the start, which makes this a prefix test.
        EXPECT_EQ(e.message.rfind("MORVImageEncoding: ", 0), 0u) << e.message;
        EXPECT_NE(e.message.find("JpegLibWrapper.cpp"), std::string::npos);
    }
}

TEST(JpegDecoder, CutInsideTheScan)
{
    std::vector<uint8_t> bytes = codectest::ReadTestFile("grace_hopper.jpg");
    // Half the file keeps the headers whole, so the dimensions are read and the failure comes from
    // the pixel decode.
    bytes.resize(bytes.size() / 2);
    codectest::LogCapture log;
    ImageBGRA32 image;
    UTF8String error;
    EXPECT_EQ(DecodeJpeg(bytes, image, &error), 8);
    EXPECT_NE(std::string(error.c_str()).find("ln 61: Decode returned code 1"), std::string::npos);
    // libjpeg treats a premature end as a warning. It is logged once at level 8 with nothing at
    // level 2, yet the decode still has to fail.
    ASSERT_EQ(log.CountLevel(8), 1u);
    EXPECT_TRUE(log.Contains(8, "Premature end of JPEG file"));
    EXPECT_EQ(log.CountLevel(2), 0u);
}

TEST(JpegDecoder, HostileHeaders)
{
    const std::vector<uint8_t> photo = codectest::ReadTestFile("grace_hopper.jpg");
    // The SOF0 segment of the photograph: FF C0, length, precision, height, width.
    size_t sof = 0;
    // Starts after the two-byte start marker and stops early enough that the size bytes up to i +
    // 8 exist.
    for (size_t i = 2; i + 9 < photo.size(); ++i)
        if (photo[i] == 0xFF && photo[i + 1] == 0xC0) {
            sof = i;
            break;
        }
    // Zero can stand for "not found" because the search begins at 2.
    ASSERT_NE(sof, 0u);
    struct Case {
        const char* what;
        uint16_t height, width;
        const char* message;
    } cases[] = {
        {"65500 x 65500 exceeds the image limit", 65500, 65500, "ln 78: unreasonable buffer size"},
        {"zero width", 600, 0, "ln 88: GetUncompressedDimensions returned code 1"},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> bytes = photo;
        // Sizes are big endian, height before width: 65500 is stored as FF DC.
        bytes[sof + 5] = static_cast<uint8_t>(c.height >> 8);
        bytes[sof + 6] = static_cast<uint8_t>(c.height);
        bytes[sof + 7] = static_cast<uint8_t>(c.width >> 8);
        bytes[sof + 8] = static_cast<uint8_t>(c.width);
        ImageBGRA32 image;
        UTF8String error;
        EXPECT_EQ(DecodeJpeg(bytes, image, &error), 8) << c.what;
        EXPECT_NE(std::string(error.c_str()).find(c.message), std::string::npos) << error.c_str();
    }
    // A damaged byte stream after the markers.
    std::vector<uint8_t> garbage = {0xFF, 0xD8, 0xFF, 0xC0, 0x00, 0x02, 0x13, 0x37};
    ImageBGRA32 image;
    // The frame segment declares length 2, which covers just the length field itself and leaves no
    // room for precision or size.
    EXPECT_EQ(DecodeJpeg(garbage, image), 8);
    JpegDecoder decoder;
    // One byte is too short for the two-byte start marker, and a null pointer is refused even with
    // a length of 2.
    EXPECT_FALSE(decoder.CanDecode(garbage.data(), 1));
    EXPECT_FALSE(decoder.CanDecode(nullptr, 2));
}

TEST(JpegDecoder, CmykAndYcck)
{
    // Four flat quadrants of CMYK ink so that the compression keeps the values close.
    const int w = 16, h = 16;
    std::vector<uint8_t> cmyk(static_cast<size_t>(w * h * 4));
    const uint8_t inks[4][4] = {{200, 100, 50, 220}, {0, 255, 128, 255}, {30, 60, 90, 120}, {255, 255, 255, 0}};
    // Picks the quadrant: x = 12, y = 3 gives ink 1, and x = 3, y = 12 gives ink 2.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            std::memcpy(&cmyk[static_cast<size_t>((y * w + x) * 4)], inks[(y / 8) * 2 + x / 8], 4);
    // The input samples are CMYK both times; the second file stores them converted to YCCK.
    for (int space : {int(JCS_CMYK), int(JCS_YCCK)}) {
        const std::vector<uint8_t> jpeg = codectest::MakeJpeg(cmyk, w, h, 4, JCS_CMYK, space, 100);
        int rw = 0, rh = 0;
        const std::vector<uint8_t> raw = codectest::DecodeJpegRaw(jpeg, JCS_CMYK, &rw, &rh);
        ImageBGRA32 image;
        ASSERT_EQ(DecodeJpeg(jpeg, image), 0) << space;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const uint8_t* k = &raw[static_cast<size_t>((y * w + x) * 4)];
                // Expected values come from libjpeg's own decoded samples, so compression loss
                // doesn't matter and the comparison can be exact. Samples count as inverted ink,
                // 255 meaning none, and each colour is scaled by K: raw samples of 200, 100, 50,
                // 220 would give R 172, G 86, B 43.
                const BGRA want{k[2] * k[3] / 255, k[1] * k[3] / 255, k[0] * k[3] / 255, 255};
                ASSERT_EQ(PicturePixel(image, x, y), want) << space << " at " << x << "," << y;
            }
        // The raw values stay near the inks (a check of the test image itself).
        EXPECT_NEAR(raw[3], 220, 3);
    }
}

TEST(JpegDecoder, GrayscaleDecodesToEqualChannels)
{
    const int w = 16, h = 8;
    std::vector<uint8_t> gray(static_cast<size_t>(w * h));
    // 128 samples in steps of 2 run from 0 to 254, so the cast never wraps.
    for (int i = 0; i < w * h; ++i)
        gray[static_cast<size_t>(i)] = static_cast<uint8_t>(i * 2);
    const std::vector<uint8_t> jpeg = codectest::MakeJpeg(gray, w, h, 1, JCS_GRAYSCALE, JCS_GRAYSCALE, 100);
    int rw = 0, rh = 0;
    const std::vector<uint8_t> raw = codectest::DecodeJpegRaw(jpeg, JCS_GRAYSCALE, &rw, &rh);
    ImageBGRA32 image;
    ASSERT_EQ(DecodeJpeg(jpeg, image), 0);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const int v = raw[static_cast<size_t>(y * w + x)];
            // Compared with libjpeg's gray output rather than the source ramp, so the equality
            // holds whatever the compression changed.
            ASSERT_EQ(PicturePixel(image, x, y), (BGRA{v, v, v, 255})) << x << "," << y;
        }
}

TEST(JpegEncoder, EncodeThenDecodeRestoresTheRowOrder)
{
    ImageBGRA32 image;
    FillGradient(image, 64, 48);
    const std::vector<uint8_t> jpeg = EncodeJpeg(image);
    ASSERT_GT(jpeg.size(), 4u);
    EXPECT_EQ(jpeg[0], 0xFF);
    EXPECT_EQ(jpeg[1], 0xD8);
    EXPECT_EQ(jpeg[jpeg.size() - 2], 0xFF);
    EXPECT_EQ(jpeg[jpeg.size() - 1], 0xD9);
    ImageBGRA32 back;
    ASSERT_EQ(DecodeJpeg(jpeg, back), 0);
    ASSERT_EQ(back.GetWidth(), 64);
    ASSERT_EQ(back.GetHeight(), 48);
    int worst = 0;
    // Compares the stored bytes in order, alpha included, so both images must use the same row
    // order. A vertical flip would show up in G as a difference of up to 255.
    for (int i = 0; i < 64 * 48 * 4; ++i)
        worst = std::max(worst, std::abs(back.GetPixels()[i] - image.GetPixels()[i]));
    EXPECT_LE(worst, 6); // quality 100 on a smooth picture

    // Independently decoded, the first scanline of the file is the top row of the picture.
    int rw = 0, rh = 0;
    // The round trip alone would miss an encoder and decoder that both flip the rows; libjpeg
    // reads the file without either of them.
    const std::vector<uint8_t> rgb = codectest::DecodeJpegRaw(jpeg, JCS_RGB, &rw, &rh);
    EXPECT_NEAR(rgb[1], 0, 3);                                          // G at the top
    // Index 9025 is the G sample of the first pixel in row 47, the last row.
    EXPECT_NEAR(rgb[static_cast<size_t>((47 * 64) * 3 + 1)], 255, 3);   // G at the bottom
}

TEST(JpegEncoder, TopDownImagesEncodeUpright)
{
    ImageBGRA32 bottomUp;
    FillGradient(bottomUp, 32, 16);
    std::vector<uint8_t> topDownPixels(32 * 16 * 4);
    // Stores the same picture with its top row first: memory row 0 gets bottom-up row 15.
    for (int y = 0; y < 16; ++y)
        std::memcpy(&topDownPixels[static_cast<size_t>(y * 32 * 4)], bottomUp.GetRow(15 - y), 32 * 4);
    ImageBGRA32 topDown;
    ASSERT_TRUE(topDown.Attach(topDownPixels.data(), 32, 16, false));
    // Byte equality is a fair demand here because the pictures differ only in how their rows are
    // stored.
    EXPECT_EQ(EncodeJpeg(topDown), EncodeJpeg(bottomUp));
}

TEST(JpegEncoder, BufferLimits)
{
    const std::vector<uint8_t> bytes = codectest::ReadTestFile("grace_hopper.jpg");
    ImageBGRA32 photo;
    ASSERT_EQ(DecodeJpeg(bytes, photo), 0);
    JpegEncoder encoder;
    // Four bytes per pixel plus 4096, here 1232896.
    EXPECT_EQ(encoder.GetMaxEncodedSize(photo), 512 * 600 * 4 + 4096);
    std::vector<uint8_t> buffer(static_cast<size_t>(encoder.GetMaxEncodedSize(photo)));
    int32_t written = 0;
    UTF8String error("stale");
    ASSERT_EQ(encoder.Encode(photo, buffer.data(), static_cast<int32_t>(buffer.size()), &written, &error), 0);
    EXPECT_TRUE(error.IsEmpty());
    // The lower bound catches an encode that reports success but writes next to nothing.
    EXPECT_GT(written, 10000);
    EXPECT_LT(written, static_cast<int32_t>(buffer.size()));

    // Too small a buffer fails, whether the overflow comes in a whole block or in the last one.
    for (int32_t capacity : {0, 100, written - 1}) {
        // A separate variable, so the failing calls don't overwrite the size of the good encode.
        // Capacity 0 also passes a null buffer, and written - 1 is short by a single byte.
        int32_t w = 0;
        EXPECT_EQ(encoder.Encode(photo, capacity > 0 ? buffer.data() : nullptr, capacity, &w, nullptr), 1)
            << capacity;
    }
    ImageBGRA32 empty;
    EXPECT_EQ(encoder.GetMaxEncodedSize(empty), 0);
    // The buffer is usable here, so the failure must come from the image having no pixels.
    EXPECT_EQ(encoder.Encode(empty, buffer.data(), 100, &written, nullptr), 1);
}

TEST(JpegEncoder, NoiseFitsTheMaximumSize)
{
    // The hardest case for the compressor: independent random samples, at tiny and normal sizes.
    uint32_t seed = 12345;
    // JPEG works in 8 x 8 blocks: 1 and 3 fill only part of one, 8 fits exactly and 17 spills one
    // pixel into a third.
    for (int size : {1, 3, 8, 17, 128}) {
        ImageBGRA32 noise;
        ASSERT_TRUE(noise.Resize(size, size));
        for (int64_t i = 0; i < noise.GetByteCount(); ++i) {
            // The fixed seed makes every run use the same noise. The unsigned product wraps by
            // definition, and the top byte is taken because the low bits of such a generator
            // repeat quickly.
            seed = seed * 1664525u + 1013904223u;
            noise.GetPixels()[i] = static_cast<uint8_t>(seed >> 24);
        }
        JpegEncoder encoder;
        // Sized to exactly what the encoder promises, so too low an estimate makes the encode
        // fail.
        std::vector<uint8_t> buffer(static_cast<size_t>(encoder.GetMaxEncodedSize(noise)));
        int32_t written = 0;
        EXPECT_EQ(encoder.Encode(noise, buffer.data(), static_cast<int32_t>(buffer.size()), &written, nullptr), 0)
            << size;
    }
}

TEST(JpegDecoder, ScanFloodIsCutShort)
{
    // A progressive file whose last scan is repeated 600 times before the end marker.
    const int w = 16, h = 16;
    std::vector<uint8_t> rgb(static_cast<size_t>(w * h * 3), 90);
    std::vector<uint8_t> jpeg = codectest::MakeJpeg(rgb, w, h, 3, JCS_RGB, JCS_YCbCr, 90, true);
    size_t lastScan = 0;
    // Keeps the last match. Inside scan data an FF byte is followed by a stuffed 00, so coded
    // pixels can't pass for this marker.
    for (size_t i = 2; i + 1 < jpeg.size(); ++i)
        if (jpeg[i] == 0xFF && jpeg[i + 1] == 0xDA)
            lastScan = i;
    ASSERT_NE(lastScan, 0u);
    ASSERT_EQ(jpeg[jpeg.size() - 2], 0xFF);
    // Runs from the last scan marker up to, but not including, the two-byte end marker, so the
    // copies can be chained.
    const std::vector<uint8_t> scan(jpeg.begin() + static_cast<std::ptrdiff_t>(lastScan), jpeg.end() - 2);
    std::vector<uint8_t> flood(jpeg.begin(), jpeg.end() - 2);
    // Added to the scans already present, 600 copies go well past the 500 named in the expected
    // message.
    for (int i = 0; i < 600; ++i)
        flood.insert(flood.end(), scan.begin(), scan.end());
    flood.push_back(0xFF);
    flood.push_back(0xD9);

    ImageBGRA32 image;
    // Decoding the unrepeated file first ties the later failure to the repetition. The log capture
    // starts afterwards, so it sees the flood alone.
    ASSERT_EQ(DecodeJpeg(jpeg, image), 0); // the file itself is sound
    codectest::LogCapture log;
    EXPECT_EQ(DecodeJpeg(flood, image), 8);
    EXPECT_TRUE(log.Contains(2, "more than 500 scans"));
}

TEST(JpegDecoder, ACutFileStopsAtTheFirstWarning)
{
    // 2048 x 2048 grayscale declared (a comment segment makes the file big enough to hold that
    // many blocks), then the data ends a few bytes into the scan: the decode stops at the
    // premature end instead of inventing the missing rows.
    std::vector<uint8_t> gray(64, 128);
    std::vector<uint8_t> bytes = codectest::MakeJpeg(gray, 8, 8, 1, JCS_GRAYSCALE, JCS_GRAYSCALE, 90);
    size_t sof = 0, sos = 0;
    for (size_t i = 2; i + 1 < bytes.size(); ++i) {
        if (bytes[i] == 0xFF && bytes[i + 1] == 0xC0 && sof == 0)
            sof = i;
        if (bytes[i] == 0xFF && bytes[i + 1] == 0xDA && sos == 0)
            sos = i;
    }
    ASSERT_NE(sof, 0u);
    ASSERT_NE(sos, 0u);
    // 2048 is 0x0800, stored as 08 00 for both height and width.
    bytes[sof + 5] = 2048 >> 8;
    bytes[sof + 6] = 2048 & 0xFF;
    bytes[sof + 7] = 2048 >> 8;
    bytes[sof + 8] = 2048 & 0xFF;
    // Two marker bytes, eight of scan header for a single component, then four of data. The cut
    // must come before the comment is inserted, which moves everything behind the start marker and
    // makes sof and sos stale.
    bytes.resize(sos + 2 + 8 + 4); // the scan header and four bytes of data
    std::vector<uint8_t> comment = {0xFF, 0xFE, 0xFF, 0xF0};
    // The length field counts its own two bytes but not the marker, so the segment takes 2 + 65520
    // = 65522 bytes.
    comment.resize(2 + 0xFFF0, ' ');
    bytes.insert(bytes.begin() + 2, comment.begin(), comment.end());
    codectest::LogCapture log;
    ImageBGRA32 image;
    ASSERT_TRUE(image.Resize(2048, 2048)); // the decode reuses it
    // A fill pattern for the row that would be written last; finding it intact at both ends below
    // shows the decode stopped before reaching it.
    std::memset(image.GetRow(0), 0xAB, 2048 * 4); // the bottom row, decoded last
    UTF8String error;
    EXPECT_EQ(DecodeJpeg(bytes, image, &error), 8);
    EXPECT_NE(std::string(error.c_str()).find("ln 61: Decode returned code 1"), std::string::npos);
    // Exactly one warning: the decode must not carry on and collect more.
    EXPECT_EQ(log.CountLevel(8), 1u);
    EXPECT_EQ(image.GetRow(0)[0], 0xAB);
    EXPECT_EQ(image.GetRow(0)[2048 * 4 - 1], 0xAB);
}
