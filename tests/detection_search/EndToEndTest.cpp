// A model written with the model writers that fires on a drawn pattern finds
// that pattern in a photo, through MakeFaceDetector and all three detect
// forms, in every one of the eight view types.
#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>
#include <tuple>

#include "SearchTestSupport.h"
#include "detection/detector/FaceDetector.h"

using namespace SearchTest;
namespace gil = boost::gil;

namespace {

// Draws a known pattern into a photo, converts the photo into eight pixel layouts and expects the
// detector to report the exact box in each. For one layout the direct view search gives the
// reference result, and the two loader searches must return the same boxes in the same order. A
// second test searches the untouched photo, which shows that the hit comes from the drawing and
// not from the picture itself.
constexpr int32_t kPatternX = 301;
constexpr int32_t kPatternY = 97;
constexpr int32_t kPatternSize = 48;   // scale 2 of the 24-pixel window

// Confidence, angle and image index are left out, so searches run under different image indexes
// can be compared. The order of the records still counts.
std::vector<std::tuple<int32_t, int32_t, int32_t, int32_t, int32_t>> boxes(const FaceRecordArray& a)
{
    std::vector<std::tuple<int32_t, int32_t, int32_t, int32_t, int32_t>> out;
    for (const FaceRecord& r : a)
        out.emplace_back(r.x, r.y, r.width, r.height, r.detectorID);
    return out;
}

// Position and size must match exactly, with no tolerance. Further records are allowed, since a
// photo may give other hits.
bool holdsPattern(const FaceRecordArray& a)
{
    for (const FaceRecord& r : a)
        if (r.x == kPatternX && r.y == kPatternY && r.width == kPatternSize && r.height == kPatternSize &&
            r.detectorID == 0 && r.angle == 0.0 && r.confidence > 0.5)
            return true;
    return false;
}

// The photo in each of the eight layouts (white stays white: cmyk 0, 0, 0, 0).
struct Layouts {
    // Held by reference and also used directly for the interleaved RGB view, so the image must
    // outlive this object.
    const RgbImage& rgb;
    std::vector<uint8_t> gray, bgr, rgba, cmyk, planar3, planar4, planarCmyk;

    explicit Layouts(const RgbImage& image) : rgb(image)
    {
        const size_t n = size_t(image.width) * image.height;
        gray.resize(n);
        bgr.resize(n * 3);
        rgba.resize(n * 4);
        cmyk.resize(n * 4);
        planar3.resize(n * 3);
        planar4.resize(n * 4);
        planarCmyk.resize(n * 4);
        for (size_t i = 0; i < n; ++i) {
            const uint8_t r = image.pixels[3 * i], g = image.pixels[3 * i + 1], b = image.pixels[3 * i + 2];
            // The weights add up to 16384, which is 2^14, and 8192 rounds to nearest before the
            // shift. White gives (255 * 16384 + 8192) >> 14 = 255, so the result fits a byte.
            gray[i] = static_cast<uint8_t>((4915 * r + 9667 * g + 1802 * b + 8192) >> 14);
            bgr[3 * i] = b; bgr[3 * i + 1] = g; bgr[3 * i + 2] = r;
            rgba[4 * i] = r; rgba[4 * i + 1] = g; rgba[4 * i + 2] = b; rgba[4 * i + 3] = 255;
            // Black stays 0, so each ink is simply the inverse of its colour: r = 200 is stored as
            // 55.
            cmyk[4 * i] = 255 - r; cmyk[4 * i + 1] = 255 - g; cmyk[4 * i + 2] = 255 - b; cmyk[4 * i + 3] = 0;
            // A planar buffer holds whole channels one after the other, so channel c of pixel i
            // lies at c * n + i.
            planar3[i] = r; planar3[n + i] = g; planar3[2 * n + i] = b;
            planar4[i] = r; planar4[n + i] = g; planar4[2 * n + i] = b; planar4[3 * n + i] = 255;
            planarCmyk[i] = 255 - r; planarCmyk[n + i] = 255 - g; planarCmyk[2 * n + i] = 255 - b;
            planarCmyk[3 * n + i] = 0;
        }
    }

    // The returned view only points into the vectors here or into the photo, and is valid as long
    // as they are. The last argument of each view call is the row step in bytes: w for gray and
    // for a single plane, w * 3 or w * 4 for interleaved pixels.
    AnyImageView view(int index) const
    {
        const int32_t w = rgb.width, h = rgb.height;
        const size_t n = size_t(w) * h;
        switch (index) {
        case kViewGray8:
            return AnyImageView(gil::interleaved_view(w, h, reinterpret_cast<const gil::gray8_pixel_t*>(gray.data()), w));
        case kViewRgb8:
            return rgb.view();
        case kViewBgr8:
            return AnyImageView(gil::interleaved_view(w, h, reinterpret_cast<const gil::bgr8_pixel_t*>(bgr.data()), w * 3));
        case kViewRgba8:
            return AnyImageView(gil::interleaved_view(w, h, reinterpret_cast<const gil::rgba8_pixel_t*>(rgba.data()), w * 4));
        case kViewCmyk8:
            return AnyImageView(gil::interleaved_view(w, h, reinterpret_cast<const gil::cmyk8_pixel_t*>(cmyk.data()), w * 4));
        case kViewPlanarRgb8:
            return AnyImageView(gil::planar_rgb_view(w, h, planar3.data(), planar3.data() + n, planar3.data() + 2 * n, w));
        case kViewPlanarRgba8:
            return AnyImageView(gil::planar_rgba_view(w, h, planar4.data(), planar4.data() + n, planar4.data() + 2 * n,
                                                      planar4.data() + 3 * n, w));
        // The one layout without a case of its own, planar CMYK, is built by hand from four plane
        // pointers and a row step.
        default: {
            using Ptr = gil::cmyk8c_planar_ptr_t;
            const Ptr p(planarCmyk.data(), planarCmyk.data() + n, planarCmyk.data() + 2 * n, planarCmyk.data() + 3 * n);
            return AnyImageView(gil::cmyk8c_planar_view_t(w, h, gil::cmyk8c_planar_step_ptr_t(p, w)));
        }
        }
    }
};

} // namespace

TEST(EndToEnd, ModelFindsTheDrawnPatternInAPhoto)
{
    TempDir dir;
    const std::string model = dir.path("Pattern.bin");
    writePatternModel(model);

    RgbImage photo = loadPhoto("grace_hopper.jpg");
    // The pattern ends at column 349 and row 145. A smaller photo stops the test here, before
    // anything is drawn outside the pixels.
    ASSERT_GT(photo.width, kPatternX + kPatternSize);
    ASSERT_GT(photo.height, kPatternY + kPatternSize);
    drawPattern(photo, kPatternX, kPatternY, kPatternSize);
    const Layouts layouts(photo);

    boost::shared_ptr<DetectorAPI::FaceDetector> detector;
    ASSERT_EQ(DetectorAPI::MakeFaceDetector(toU16(model), true, &detector), 0);

    for (int index = 0; index < kViewTypeCount; ++index) {
        const AnyImageView view = layouts.view(index);
        // Guards against a layout built as the wrong view type, which would leave one type
        // untested and another tested twice.
        ASSERT_EQ(static_cast<int>(view.index()), index);

        FaceRecordArray byView;
        ASSERT_EQ(detector->detect(&view, &byView), 0);
        EXPECT_TRUE(holdsPattern(byView)) << "view type " << index;

        int releases = 0;
        FaceLoaderFunction loader = [&](int, unsigned, unsigned, AnyImageView& v, boost::function<void()>& release) {
            v = view;
            // Captures the counter by reference, so it must run while this loop pass is still
            // active. It is counted below once for each of the two loader searches.
            release = [&]() { ++releases; };
            return true;
        };
        FaceRecordArray plain;
        ASSERT_EQ(detector->detect(7, loader, &plain), 0);
        FaceRecordArray withProgress;
        // Starts outside the valid range, so a search that never reports progress fails the check
        // for 1.0.
        double last = -1.0;
        bool inRange = true;
        std::mutex mutex;   // row tasks may report at the same time
        ASSERT_EQ(detector->detect(7, loader, [&](double p) {
            std::lock_guard<std::mutex> lock(mutex);
            inRange = inRange && p >= 0.0 && p <= 1.0;
            last = p;
            return true;
        }, 5000, &withProgress), 0);
        EXPECT_EQ(releases, 2);
        EXPECT_TRUE(inRange);
        EXPECT_EQ(last, 1.0);

        // Compared within one layout only. Different layouts may round to slightly different gray
        // values, so equality between them is not demanded.
        EXPECT_EQ(boxes(plain), boxes(byView)) << "view type " << index;
        EXPECT_EQ(boxes(withProgress), boxes(byView)) << "view type " << index;
        for (const FaceRecord& r : plain)
            EXPECT_EQ(r.imageIndex, 7);
        // The record blocks are released by hand, in every pass, before the handles go out of
        // scope.
        byView.destroy();
        plain.destroy();
        withProgress.destroy();
    }
}

TEST(EndToEnd, PhotoWithoutThePatternReportsItNowhere)
{
    TempDir dir;
    const std::string model = dir.path("Pattern.bin");
    writePatternModel(model);
    const RgbImage photo = loadPhoto("grace_hopper.jpg");
    boost::shared_ptr<DetectorAPI::FaceDetector> detector;
    ASSERT_EQ(DetectorAPI::MakeFaceDetector(toU16(model), true, &detector), 0);
    const AnyImageView view = photo.view();
    FaceRecordArray out;
    ASSERT_EQ(detector->detect(&view, &out), 0);
    // Asks only that the exact pattern box is absent. Other hits in the photo do not fail the
    // test.
    EXPECT_FALSE(holdsPattern(out));
    out.destroy();
}
