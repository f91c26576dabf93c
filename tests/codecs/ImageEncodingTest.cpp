/*
 * Exercises the public encode and decode entry points together with the registries that map format
 * names to coders. Format indices run from 0, meaning detect, through 1 for jpg and 2 for png to 3
 * for bmp, and the tests fix which return code each kind of bad argument or failure gives. The
 * registries are shared by the whole process and filled at load, so registry behaviour is tried on
 * a local instance. Encoding goes through temporary files, which are read back and decoded.
 */
#include "CodecTestSupport.h"

#include "MORVImageEncoding/source/ImageEncoding.h"
#include "MORVImageEncoding/source/encodings/bmp/BmpDecoder.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <unistd.h>

using namespace MORV;
using namespace MORV::ImageEncoding;

namespace {

const uint8_t kPngSignature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};

// The process id keeps test runs that happen at the same time from sharing files.
std::string TempPath(const std::string& name)
{
    return "/tmp/codecs_test_" + std::to_string(getpid()) + "_" + name;
}

// A file that cannot be opened gives an empty vector, not an error.
std::vector<uint8_t> ReadWhole(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Gives each pixel distinct bytes so that swapped channels, rows or columns show up. An ASSERT
// leaves only this helper, which is why it returns void.
void FillTestPattern(ImageBGRA32& image, int width, int height)
{
    ASSERT_TRUE(image.Resize(width, height));
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            // For the 5 x 4 image the last pixel, x = 4 and y = 3, gets 160, 180, 25, 204, so no
            // value wraps. Alpha stays below 255, which shows whether it is really stored.
            uint8_t* p = image.GetRow(y) + 4 * x;
            p[0] = static_cast<uint8_t>(x * 40);
            p[1] = static_cast<uint8_t>(y * 60);
            p[2] = static_cast<uint8_t>(x + y * 7);
            p[3] = static_cast<uint8_t>(200 + x);
        }
}

} // namespace

TEST(ImageEncoding, FormatNamesAndDecoderOrder)
{
    EXPECT_STREQ(GetImageFormatName(0), "unknown");
    EXPECT_STREQ(GetImageFormatName(1), "jpg");
    EXPECT_STREQ(GetImageFormatName(2), "png");
    EXPECT_STREQ(GetImageFormatName(3), "bmp");
    EXPECT_EQ(GetImageFormatName(4), nullptr);
    EXPECT_EQ(GetImageFormatName(-1), nullptr);

    const std::vector<UTF8String>& order = GetDecoderRegistry().GetOrder();
    ASSERT_EQ(order.size(), 3u);
    EXPECT_STREQ(order[0].c_str(), "bmp");
    EXPECT_STREQ(order[1].c_str(), "jpg");
    EXPECT_STREQ(order[2].c_str(), "png");
    ASSERT_EQ(GetEncoderRegistry().GetOrder().size(), 2u);

    // Registered at load: a later call adds nothing and answers true.
    EXPECT_TRUE(RegisterCodecs());
    EXPECT_EQ(GetDecoderRegistry().GetOrder().size(), 3u);
}

TEST(ImageEncoding, RegistryKeepsTheFirstCoder)
{
    CodecRegistry<ImageDecoder> registry;
    auto first = std::make_shared<BmpDecoder>();
    auto second = std::make_shared<BmpDecoder>();
    EXPECT_EQ(registry.Register(UTF8String("bmp"), first), 0);
    EXPECT_EQ(registry.Register(UTF8String("bmp"), second), 2);
    EXPECT_EQ(registry.Register(UTF8String(""), second), 2);
    std::shared_ptr<ImageDecoder> found;
    EXPECT_EQ(registry.Lookup(UTF8String("bmp"), found), 0);
    // Comparing addresses proves that the refused second registration did not replace the first
    // coder.
    EXPECT_EQ(found.get(), first.get());
    EXPECT_EQ(registry.Lookup(UTF8String("png"), found), 2);
    EXPECT_EQ(registry.GetOrder().size(), 1u);
    // Unknown indices have no name to register under.
    EXPECT_EQ(RegisterDecoder(9, second), 2);
    // Index 3 does have a name, but bmp is already taken in the shared registry, so the answer is
    // the same 2.
    EXPECT_EQ(RegisterDecoder(3, second), 2);
}

TEST(ImageEncoding, DetectFormat)
{
    const uint8_t bm[] = {'B', 'M'};
    const uint8_t soi[] = {0xFF, 0xD8};
    const uint8_t gif[] = {'G', 'I', 'F', '8', '9', 'a'};
    struct Case {
        const void* data;
        int32_t size;
        int32_t format;
    } cases[] = {
        {bm, 2, 3},
        {bm, 1, 0},
        {soi, 2, 1},
        {kPngSignature, 8, 2},
        {kPngSignature, 3, 2}, // a short block that agrees with the signature's start
        {gif, 6, 0},
        {nullptr, 8, 0},
        {bm, 0, 0},
        {kPngSignature, -5, 0},
    };
    // A lone 'B' is not enough for bmp, while three bytes of the PNG signature are enough for png.
    // Null data and sizes of zero or less give 0 instead of being read.
    for (const Case& c : cases)
        EXPECT_EQ(DetectFormat(c.data, c.size), c.format) << "size " << c.size;
}

TEST(ImageEncoding, DecodeArgumentOrder)
{
    ImageBGRA32 image;
    const uint8_t junk[] = {1, 2, 3, 4, 5, 6, 7, 8};
    UTF8String error("stale");
    // Format 0 asks for detection, and 21 means that no format was recognised. The old error text
    // is cleared even though this failure writes none.
    EXPECT_EQ(Decode(image, junk, sizeof junk, 0, &error), 21);
    EXPECT_TRUE(error.IsEmpty());
    EXPECT_EQ(Decode(image, nullptr, 10, 0, nullptr), 21); // detection comes first
    // An index without a decoder gives 19, whereas the known formats below give 2 for bad data or
    // size.
    EXPECT_EQ(Decode(image, junk, sizeof junk, 7, nullptr), 19);
    EXPECT_EQ(Decode(image, junk, sizeof junk, -1, nullptr), 19);
    EXPECT_EQ(Decode(image, junk, 0, 3, nullptr), 2);
    EXPECT_EQ(Decode(image, nullptr, 8, 1, nullptr), 2);
    EXPECT_EQ(Decode(image, junk, -1, 2, nullptr), 2);
    // The claimed size is 2^30 + 1 but junk holds 8 bytes, so the refusal must not depend on
    // reading that far.
    EXPECT_EQ(Decode(image, junk, 1073741825, 3, nullptr), 2);

    // BMP bytes handed to the PNG decoder fail in its header read.
    std::vector<uint8_t> bmp = codectest::MakeBmp(1, 1, 32, 58, {1, 2, 3, 4});
    codectest::LogCapture log;
    EXPECT_EQ(Decode(image, bmp.data(), static_cast<int32_t>(bmp.size()), 2, &error), 8);
    EXPECT_NE(std::string(error.c_str()).find("GetUncompressedDimensions returned code 1"), std::string::npos);
    // The same 58 bytes, 54 of header and 4 of pixel, decode once detection picks bmp, so the
    // failure above came from the forced format.
    EXPECT_EQ(Decode(image, bmp.data(), static_cast<int32_t>(bmp.size()), 0, nullptr), 0);
    EXPECT_EQ(codectest::PicturePixel(image, 0, 0), (codectest::BGRA{1, 2, 3, 4}));
}

TEST(ImageEncoding, EncodeCodes)
{
    ImageBGRA32 image;
    FillTestPattern(image, 3, 2);
    // png has a name and a decoder but no encoder, so it gives 19 just like the unnamed index 12;
    // index 0 gives 2 instead.
    EXPECT_EQ(Encode(image, TempPath("x.png").c_str(), 2), 19);
    EXPECT_EQ(Encode(image, TempPath("x.png").c_str(), 0), 2);
    EXPECT_EQ(Encode(image, TempPath("x.png").c_str(), 12), 19);

    const std::string missing = TempPath("no_such_folder") + "/image.bmp";
    EXPECT_EQ(Encode(image, missing.c_str(), 3), 3);
    EXPECT_NE(access(missing.c_str(), F_OK), 0);
    // A null path gives the same code as a file that cannot be created.
    EXPECT_EQ(Encode(image, nullptr, 3), 3);

    // An image without pixels is refused by the encoders, and no file is made.
    ImageBGRA32 empty;
    const std::string emptyPath = TempPath("empty.bmp");
    EXPECT_NE(Encode(empty, emptyPath.c_str(), 3), 0);
    EXPECT_NE(Encode(empty, emptyPath.c_str(), 1), 0);
    // Both encoders above were given this path, so one check covers them.
    EXPECT_NE(access(emptyPath.c_str(), F_OK), 0);
}

TEST(ImageEncoding, EncodeWritesFilesThatDecodeBack)
{
    ImageBGRA32 image;
    FillTestPattern(image, 5, 4);
    // Only the two formats with an encoder can make the round trip.
    for (int32_t format : {3, 1}) {
        const std::string path = TempPath("roundtrip." + std::string(GetImageFormatName(format)));
        // An existing longer file is replaced, not overwritten in part.
        {
            std::ofstream old(path, std::ios::binary);
            old << std::string(100000, 'x');
        }
        ASSERT_EQ(Encode(image, path.c_str(), format), 0);
        std::vector<uint8_t> bytes = ReadWhole(path);
        // Removed before the checks below, since a failing ASSERT would leave the function and the
        // file behind.
        std::remove(path.c_str());
        // The image has just 80 bytes of pixels, so a size of 100000 or more would mean that the
        // old tail was still there.
        ASSERT_LT(bytes.size(), 100000u);
        EXPECT_EQ(DetectFormat(bytes.data(), static_cast<int32_t>(bytes.size())), format);
        ImageBGRA32 back;
        ASSERT_EQ(Decode(back, bytes.data(), static_cast<int32_t>(bytes.size()), 0, nullptr), 0);
        EXPECT_EQ(back.GetWidth(), 5);
        EXPECT_EQ(back.GetHeight(), 4);
        if (format == 3) {
            // JPEG is lossy, so only the BMP pixels can be compared exactly, all 5 x 4 x 4 = 80
            // bytes.
            EXPECT_EQ(std::memcmp(back.GetPixels(), image.GetPixels(), 5 * 4 * 4), 0);
        }
    }
}

TEST(ImageEncoding, EncodeReportsAFailedWrite)
{
    // /dev/full accepts the open and refuses every write.
    if (access("/dev/full", W_OK) != 0)
        GTEST_SKIP() << "no /dev/full";
    ImageBGRA32 image;
    FillTestPattern(image, 3, 2);
    // The open succeeds here, so code 3 has to come from the write, unlike the missing folder
    // case.
    EXPECT_EQ(Encode(image, "/dev/full", 3), 3);
}

TEST(ImageEncoding, ThreadsDecodeAtTheSameTime)
{
    const std::vector<uint8_t> jpeg = codectest::ReadTestFile("grace_hopper.jpg");
    const std::vector<uint8_t> png = codectest::ReadTestFile("astronaut.png");
    // The reference images are decoded before any thread starts, and the threads only read them.
    ImageBGRA32 wantJpeg, wantPng;
    ASSERT_EQ(Decode(wantJpeg, jpeg.data(), static_cast<int32_t>(jpeg.size()), 0, nullptr), 0);
    ASSERT_EQ(Decode(wantPng, png.data(), static_cast<int32_t>(png.size()), 0, nullptr), 0);
    // Each thread counts in its own element, so no lock is needed, and the check runs after the
    // joins.
    std::vector<int> mismatches(4, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        // The index is captured by value because the loop goes on changing it while the threads
        // run.
        threads.emplace_back([&, t] {
            for (int round = 0; round < 3; ++round) {
                // Thread 0 decodes jpeg, png, jpeg while thread 1 decodes png, jpeg, png, so the
                // mix covers two different decoders at once as well as one decoder in several
                // threads.
                const std::vector<uint8_t>& bytes = (t + round) % 2 == 0 ? jpeg : png;
                const ImageBGRA32& want = (t + round) % 2 == 0 ? wantJpeg : wantPng;
                ImageBGRA32 image;
                UTF8String error;
                // The order of the tests matters: equal byte counts are established before memcmp,
                // which would otherwise read past the smaller image.
                if (Decode(image, bytes.data(), static_cast<int32_t>(bytes.size()), 0, &error) != 0 ||
                    image.GetByteCount() != want.GetByteCount() ||
                    std::memcmp(image.GetPixels(), want.GetPixels(), static_cast<size_t>(want.GetByteCount())) != 0)
                    ++mismatches[static_cast<size_t>(t)];
            }
        });
    }
    // Joining must come before the counts are read and before the captured locals go away;
    // destroying a thread that is still joinable ends the program.
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(mismatches, std::vector<int>(4, 0));
}
