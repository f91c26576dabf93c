// The host tool's YUV4MPEG2 reader: the colour conversion, the frame layout
// and the header fields.
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "host/tools/Y4MReader.h"

using VexluneHostTool::Y4MReader;

namespace {

// Callers own the file: each test unlinks the returned path itself. The check on the descriptor is
// an EXPECT because gtest's ASSERT macros return without a value, which a function returning a
// string cannot do.
std::string WriteTemp(const std::string& bytes)
{
    // A writable array, not a pointer to a literal: mkstemp replaces the six X in place, and that
    // name is what gets reopened and returned.
    char path[] = "/tmp/hostcli_y4mXXXXXX";
    const int fd = ::mkstemp(path);
    EXPECT_GE(fd, 0);
    ::close(fd);
    // The stream is a temporary, destroyed at the end of this statement, so the bytes are flushed
    // and the file is closed before a reader opens it.
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
}

} // namespace

TEST(Y4MReader, StudioRangeColoursBecomeFullRangeBGR)
{
    struct Case {
        int32_t y, u, v;
        uint8_t b, g, r;
    };
    // Red, traced with the BT.601 studio-range factors: 1.164 * (81 - 16) + 1.596 * (240 - 128) is
    // about 254.4, within the tolerance of 1 that leaves room for rounding.
    const Case cases[] = {
        {16, 128, 128, 0, 0, 0},       // black
        {235, 128, 128, 255, 255, 255}, // white
        {126, 128, 128, 128, 128, 128}, // mid grey
        {81, 90, 240, 0, 0, 255},       // red
        {145, 54, 34, 0, 255, 0},       // green
        {41, 240, 110, 255, 0, 0},      // blue
        {0, 0, 0, 0, 135, 0},           // out of range: clamped, never wrapped
        {255, 255, 255, 255, 124, 255},
    };
    for (const Case& c : cases) {
        uint8_t bgr[3];
        VexluneHostTool::YuvToBgr(c.y, c.u, c.v, bgr);
        EXPECT_NEAR(bgr[0], c.b, 1) << c.y << " " << c.u << " " << c.v;
        EXPECT_NEAR(bgr[1], c.g, 1) << c.y << " " << c.u << " " << c.v;
        EXPECT_NEAR(bgr[2], c.r, 1) << c.y << " " << c.u << " " << c.v;
    }
}

TEST(Y4MReader, OddSizedFramesShareTheLastChromaSampleAndComeBottomUp)
{
    // 3 x 3: luma rows 16, 126, 235; chroma 2 x 2, the last column and row
    // covering one pixel only.
    std::string frame = "FRAME Ixyz\n";
    for (int32_t row = 0; row < 3; ++row)
        frame += std::string(3, static_cast<char>(row == 0 ? 16 : row == 1 ? 126 : 235));
    // Each chroma plane has (3 + 1) / 2 = 2 samples a side, so 4 bytes; 128 is neutral, which
    // leaves every pixel grey.
    frame += std::string(4, '\x80') + std::string(4, '\x80');
    const std::string path = WriteTemp("YUV4MPEG2 W3 H3 F30000:1001 Ip A1:1 C420mpeg2 XCOLORRANGE=LIMITED\n" + frame + frame);
    Y4MReader reader;
    std::string error;
    ASSERT_TRUE(reader.Open(path, error)) << error;
    EXPECT_EQ(reader.Width(), 3);
    EXPECT_EQ(reader.Height(), 3);
    EXPECT_EQ(reader.RateNumerator(), 30000);
    EXPECT_EQ(reader.RateDenominator(), 1001);
    // A frame takes 11 + 9 + 8 = 28 bytes here, but 23 with a bare marker: 56 / 23 still rounds
    // down to 2.
    EXPECT_EQ(reader.EstimatedFrameCount(), 2); // from the size, counting bare "FRAME" lines

    std::vector<uint8_t> bgra;
    ASSERT_EQ(reader.ReadFrame(bgra, true, error), 1) << error;
    ASSERT_EQ(bgra.size(), 36u);
    // The top row (black) is the last in memory.
    EXPECT_EQ(bgra[0], 255);
    // Rows are 3 * 4 = 12 bytes, so the third row in memory starts at 24; byte 27 is the alpha of
    // its first pixel.
    EXPECT_EQ(bgra[24], 0);
    EXPECT_EQ(bgra[27], 255);
    // With false the rows come top down, so black and white change places.
    ASSERT_EQ(reader.ReadFrame(bgra, false, error), 1) << error;
    EXPECT_EQ(bgra[0], 0);
    EXPECT_EQ(bgra[24], 255);
    EXPECT_EQ(reader.ReadFrame(bgra, false, error), 0);
    ::unlink(path.c_str());
}

TEST(Y4MReader, HeadersWithoutFieldsTakeTheDefaults)
{
    const std::string path = WriteTemp("YUV4MPEG2 W2 H2\nFRAME\n" + std::string(6, '\x80'));
    Y4MReader reader;
    std::string error;
    ASSERT_TRUE(reader.Open(path, error)) << error;
    EXPECT_EQ(reader.RateNumerator(), 25);
    EXPECT_EQ(reader.RateDenominator(), 1);
    EXPECT_EQ(reader.EstimatedFrameCount(), 1);
    ::unlink(path.c_str());

    Y4MReader closed;
    std::vector<uint8_t> bgra;
    // A reader that was never opened reports an error, -1, distinct from the 0 that marks the end
    // of the frames.
    EXPECT_EQ(closed.ReadFrame(bgra, true, error), -1);
    EXPECT_FALSE(closed.Open("/nonexistent/video.y4m", error));
    EXPECT_NE(error.find("cannot open"), std::string::npos);
}

TEST(Y4MReader, FrameRatesOutsideAMillisecondToAThousandSecondsPerFrameAreRefused)
{
    struct Case {
        const char* rate;
        bool accepted;
    };
    // Past 1000 frames per second the times of the frames are not told apart
    // (999999999:1 gave every frame the time 0).
    const Case cases[] = {{"F1000:1", true},       {"F1:1000", true},     {"F30000:1001", true},
                          {"F999999999:1", false}, {"F1001:1", false},    {"F1:1001", false},
                          {"F1:999999999", false}, {"F999999999:999999999", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rate);
        const std::string path = WriteTemp(std::string("YUV4MPEG2 W2 H2 ") + c.rate + "\nFRAME\n" + std::string(6, '\x80'));
        Y4MReader reader;
        std::string error;
        EXPECT_EQ(reader.Open(path, error), c.accepted) << error;
        if (!c.accepted) {
            EXPECT_NE(error.find(std::string("frame rate ") + c.rate), std::string::npos) << error;
        }
        ::unlink(path.c_str());
    }
}
