// The EXIF Orientation of a JPEG read within its bytes, and the picture
// turned to be shown as that orientation says.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "host/tools/ExifOrientation.h"
#include "tests/hostcli/ExifSegment.h"

namespace {

using namespace TestSupport;

// The start of a JPEG (SOI, an APP0, a start of scan): the walk ends at
// the scan, so nothing after it is read as a segment.
const std::string kSoi("\xFF\xD8", 2);
const std::string kApp0 = std::string("\xFF\xE0\x00\x10", 4) + "JFIF" + std::string(10, '\0');
const std::string kScan = std::string("\xFF\xDA\x00\x02", 4) + std::string(64, '\x55');

int32_t Orientation(const std::string& bytes)
{
    return VexluneHostTool::ExifOrientation(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}

} // namespace

TEST(ExifOrientation, EveryValueInEitherByteOrderIsRead)
{
    for (const bool big : {false, true})
        for (uint32_t value = 1; value <= 8; ++value) {
            SCOPED_TRACE((big ? "MM " : "II ") + std::to_string(value));
            EXPECT_EQ(Orientation(kSoi + kApp0 + ExifSegment(OrientationTiff(value, big)) + kScan),
                      static_cast<int32_t>(value));
            EXPECT_EQ(Orientation(kSoi + ExifSegment(OrientationTiff(value, big)) + kScan), static_cast<int32_t>(value));
        }
}

TEST(ExifOrientation, ADamagedOrMissingOrientationIsOne)
{
    const std::string six = ExifSegment(OrientationTiff(6, false));
    std::string cutShort = six;
    cutShort[3] = static_cast<char>(cutShort[3] + 40); // the segment claims 40 bytes past the file's end
    std::string badOrder = OrientationTiff(6, false);
    badOrder[0] = 'X';
    struct Case {
        const char* name;
        std::string bytes;
    };
    const Case cases[] = {
        {"no EXIF segment", kSoi + kApp0 + kScan},
        {"a value of 0", kSoi + ExifSegment(OrientationTiff(0, false)) + kScan},
        {"a value of 9", kSoi + ExifSegment(OrientationTiff(9, true)) + kScan},
        {"a value of 0x0106", kSoi + ExifSegment(OrientationTiff(0x0106, false)) + kScan},
        {"a LONG instead of a SHORT", kSoi + ExifSegment(OrientationTiff(6, false, 4)) + kScan},
        {"two values", kSoi + ExifSegment(OrientationTiff(6, false, 3, 2)) + kScan},
        {"the directory past the segment", kSoi + ExifSegment(OrientationTiff(6, false, 3, 1, 4000)) + kScan},
        {"the directory's offset wrapping", kSoi + ExifSegment(OrientationTiff(6, false, 3, 1, 0xFFFFFFFE)) + kScan},
        {"the entry cut off by the segment's end", kSoi + ExifSegment(OrientationTiff(6, false).substr(0, 16)) + kScan},
        {"an unknown byte order", kSoi + ExifSegment(badOrder) + kScan},
        {"a TIFF header cut off", kSoi + ExifSegment("II*") + kScan},
        {"a segment longer than the file", kSoi + cutShort},
        {"a segment of length 0", kSoi + std::string("\xFF\xE1\x00\x00", 4) + six + kScan},
        {"the EXIF after the start of scan", kSoi + kScan + six},
        {"not a JPEG", std::string("\x89PNG\r\n\x1a\n", 8) + six},
        {"two bytes", kSoi},
        {"nothing", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Orientation(c.bytes), 1);
    }
    // The first EXIF segment counts.
    EXPECT_EQ(Orientation(kSoi + ExifSegment(OrientationTiff(3, false)) + six + kScan), 3);
}

TEST(ExifOrientation, ThePictureIsShownTurnedAndMirroredAsTheValueSays)
{
    // A stored 3 x 2 picture (rows from the top, bottom-up in memory) whose
    // every pixel is its own number; where two of its corners show says
    // which of the eight ways it was turned.
    MORV::ImageBGRA32 stored;
    stored.SetBottomUp(true);
    ASSERT_TRUE(stored.Resize(3, 2));
    for (int32_t y = 0; y < 2; ++y)
        for (int32_t x = 0; x < 3; ++x)
            stored.GetRow(1 - y)[4 * x] = static_cast<uint8_t>(10 * y + x);
    const uint8_t topLeft = 0;
    const uint8_t topRight = 2;
    struct Corner {
        int32_t x, y;
    };
    struct Case {
        int32_t orientation;
        Corner topLeftShows, topRightShows; // in the shown picture
    };
    // Shown 3 x 2 for 1 to 4, 2 x 3 for 5 to 8 (x 0 to 1, y 0 to 2).
    const Case cases[] = {
        {1, {0, 0}, {2, 0}}, {2, {2, 0}, {0, 0}}, {3, {2, 1}, {0, 1}}, {4, {0, 1}, {2, 1}},
        {5, {0, 0}, {0, 2}}, {6, {1, 0}, {1, 2}}, {7, {1, 2}, {1, 0}}, {8, {0, 2}, {0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.orientation);
        MORV::ImageBGRA32 shown;
        ASSERT_TRUE(VexluneHostTool::ShowOriented(stored, c.orientation, shown));
        const bool swapped = c.orientation >= 5;
        EXPECT_EQ(VexluneHostTool::SwapsSides(c.orientation), swapped);
        ASSERT_EQ(shown.GetWidth(), swapped ? 2 : 3);
        ASSERT_EQ(shown.GetHeight(), swapped ? 3 : 2);
        auto at = [&](Corner p) { return shown.GetRow(shown.IsBottomUp() ? shown.GetHeight() - 1 - p.y : p.y)[4 * p.x]; };
        EXPECT_EQ(at(c.topLeftShows), topLeft);
        EXPECT_EQ(at(c.topRightShows), topRight);
    }
}
