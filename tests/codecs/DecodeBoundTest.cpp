// What a small file can make the decoders allocate and touch: each hostile file below is
// decoded in a child process whose peak resident size is compared before and after.
#include "CodecTestSupport.h"

#include "MORVImageEncoding/source/ImageEncoding.h"

#include <gtest/gtest.h>

#include <jpeglib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>

using namespace MORV;
using namespace MORV::ImageEncoding;

namespace {

// Far below any of the images the files claim (the smallest claims 64 MiB of pixels).
const long kAllowedGrowthKiB = 24 * 1024;

long PeakResidentKiB()
{
    struct rusage usage;
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

struct Outcome {
    int32_t answer = -1;
    long growthKiB = -1;
};

// Decodes in a forked child (a fresh peak) and reports the answer and the growth of the peak.
Outcome DecodeInChild(const std::vector<uint8_t>& bytes)
{
    int fds[2];
    if (pipe(fds) != 0)
        return {};
    const pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        Outcome outcome;
        const long before = PeakResidentKiB();
        ImageBGRA32 image;
        outcome.answer = Decode(image, bytes.data(), static_cast<int32_t>(bytes.size()), 0, nullptr);
        outcome.growthKiB = PeakResidentKiB() - before;
        const ssize_t written = write(fds[1], &outcome, sizeof outcome);
        _exit(written == static_cast<ssize_t>(sizeof outcome) ? 0 : 1);
    }
    close(fds[1]);
    Outcome outcome;
    if (pid < 0 || read(fds[0], &outcome, sizeof outcome) != static_cast<ssize_t>(sizeof outcome))
        outcome = Outcome();
    close(fds[0]);
    int status = 0;
    if (pid > 0)
        waitpid(pid, &status, 0);
    return outcome;
}

std::vector<uint8_t> BmpClaiming(int32_t width, int32_t height)
{
    const uint32_t fileSize = static_cast<uint32_t>(static_cast<uint64_t>(width) * height * 4 + 54);
    return codectest::MakeBmp(width, height, 32, fileSize, {});
}

// A small JPEG of the kind given, its frame header then rewritten to claim width x height.
std::vector<uint8_t> JpegClaiming(uint16_t width, uint16_t height, bool progressive, uint8_t frameMarker = 0)
{
    std::vector<uint8_t> gray(64 * 64, 90);
    std::vector<uint8_t> bytes =
        codectest::MakeJpeg(gray, 64, 64, 1, JCS_GRAYSCALE, JCS_GRAYSCALE, 90, progressive);
    for (size_t i = 2; i + 9 < bytes.size(); ++i)
        if (bytes[i] == 0xFF && (bytes[i + 1] == 0xC0 || bytes[i + 1] == 0xC2)) {
            if (frameMarker != 0)
                bytes[i + 1] = frameMarker;
            bytes[i + 5] = static_cast<uint8_t>(height >> 8);
            bytes[i + 6] = static_cast<uint8_t>(height);
            bytes[i + 7] = static_cast<uint8_t>(width >> 8);
            bytes[i + 8] = static_cast<uint8_t>(width);
            break;
        }
    return bytes;
}

} // namespace

TEST(DecodeBound, TheLimitIsOnTheArea)
{
    static_assert(kMaxDecodedPixels == 67108864, "the limit the README states");
    EXPECT_TRUE(WithinDecodedPixelLimit(8192, 8192));
    EXPECT_FALSE(WithinDecodedPixelLimit(8193, 8192));
    EXPECT_TRUE(WithinDecodedPixelLimit(67108864, 1));
    EXPECT_FALSE(WithinDecodedPixelLimit(67108865, 1));
    EXPECT_FALSE(WithinDecodedPixelLimit(1ull << 33, 1ull << 31)); // no wrap of the product
}

TEST(DecodeBound, SmallFilesClaimingLargeImagesAreRefusedWithoutTakingTheirMemory)
{
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        int32_t answer;
    };
    const Case cases[] = {
        // 54 bytes, 1 GiB of pixels claimed with a matching file size field.
        {"BMP 16384 x 16384 x 32", BmpClaiming(16384, 16384), 1},
        // Within the pixel limit, but the file holds none of the 64 MiB of pixels.
        {"BMP 4096 x 4096 x 32", BmpClaiming(4096, 4096), 1},
        {"BMP 8192 x 8192 x 24", codectest::MakeBmp(8192, 8192, 24, 8192u * 8192u * 3u + 54u, {}), 1},
        {"PNG 16384 x 16383", codectest::HeaderOnlyPng(16384, 16383), 8},
        {"PNG 4096 x 4096", codectest::HeaderOnlyPng(4096, 4096), 8},
        {"JPEG 65500 x 65500", JpegClaiming(65500, 65500, false), 8},
        {"JPEG 8000 x 8000", JpegClaiming(8000, 8000, false), 8},
        {"progressive JPEG 8000 x 8000", JpegClaiming(8000, 8000, true), 8},
        {"arithmetic-coded JPEG 64 x 64", JpegClaiming(64, 64, false, 0xC9), 8},
    };
    for (const Case& c : cases) {
        const Outcome outcome = DecodeInChild(c.bytes);
        EXPECT_EQ(outcome.answer, c.answer) << c.what << " (" << c.bytes.size() << " bytes)";
        EXPECT_GE(outcome.growthKiB, 0) << c.what;
        EXPECT_LT(outcome.growthKiB, kAllowedGrowthKiB) << c.what;
    }
}

TEST(DecodeBound, AFileCutShortByAFewRowsStillDecodes)
{
    // 64 x 64 x 32 with the last two rows missing: within the allowance for missing pixels.
    std::vector<uint8_t> pixels(64 * 62 * 4, 7);
    const std::vector<uint8_t> bytes = codectest::MakeBmp(64, 64, 32, 64 * 64 * 4 + 54, pixels);
    ImageBGRA32 image;
    ASSERT_EQ(Decode(image, bytes.data(), static_cast<int32_t>(bytes.size()), 0, nullptr), 0);
    EXPECT_EQ(image.GetRow(61)[0], 7);
    EXPECT_EQ(image.GetRow(63)[0], 0);
}
