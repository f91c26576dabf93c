/*
 * Checks the steps that take faces found in rotated copies of an image back to that image: mapping
 * boxes through per-image matrices, merging overlaps, cutting thumbnails and asking a filter about
 * them. Each test calls one step directly on hand-built FaceRecord arrays or generated images, so
 * no detector is involved. A record's imageIndex ties the steps together: it picks the matrix when
 * mapping and tells kept faces from rotated ones when merging. The mapping tests use the
 * log-capturing fixture because dropped faces show up in the host log; the others are plain tests.
 * Thumbnails are stored bottom row first, which the expected rows take into account.
 */
#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "FeatureTestSupport.h"
#include "MORVPlugin/Vexlune/source/FaceFilterHog.h"
#include "MORVPlugin/Vexlune/source/FaceMapping.h"
#include "MORVPlugin/Vexlune/source/FaceMerging.h"
#include "MORVPlugin/Vexlune/source/FaceThumbnail.h"
#include "MORVPlugin/Vexlune/source/ThumbnailFilter.h"
#include "tests/plugin/LogCapture.h"

using DetectionUtils::AffineMatrix;
using MORV::ImageBGRA32;

namespace {

FaceRecord Face(int32_t image, int32_t x, int32_t y, int32_t w, int32_t h, double confidence = 1.0)
{
    FaceRecord r;
    r.imageIndex = image;
    r.x = x;
    r.y = y;
    r.width = w;
    r.height = h;
    // Angle and detectorID get values other than zero so that a mapping that forgets to carry them
    // over is noticed.
    r.angle = 0.25;
    r.confidence = confidence;
    r.detectorID = 2;
    return r;
}

// Owns the array's block.
struct Faces {
    FaceRecordArray a;
    Faces() = default;
    Faces(std::initializer_list<FaceRecord> list)
    {
        for (const FaceRecord& r : list)
            a.push_back(r);
    }
    ~Faces() { a.destroy(); }
    // Copying is barred so that a single Faces object calls destroy() on its array.
    Faces(const Faces&) = delete;
    Faces& operator=(const Faces&) = delete;
};

// std::to_string prints six decimals, which is why expectations read "c1.000000". Angle,
// imageIndex and detectorID are left out, so a test that cares about them compares them
// separately.
std::string Box(const FaceRecord& r)
{
    return std::to_string(r.x) + "," + std::to_string(r.y) + " " + std::to_string(r.width) + "x" +
           std::to_string(r.height) + " c" + std::to_string(r.confidence);
}

// The order of the array is kept, so comparing two lists checks the order of the faces as well as
// their boxes.
std::vector<std::string> Boxes(const FaceRecordArray& a)
{
    std::vector<std::string> out;
    for (const FaceRecord& r : a)
        out.push_back(Box(r));
    return out;
}

class VexluneUtilsTest : public LogCapture {
protected:
    static size_t Logged(const char* text) { return VexluneHost::HostLog::Instance().Matching(text).size(); }
};

// Records the view it is handed and answers a fixed verdict.
class RecordingFilter : public MORV::IFaceFilter<> {
public:
    // Apply is const, so what it records goes to mutable members. Pixels are stored row by row,
    // which puts (x, y) at index y * width + x. The score is the confidence plus 10, so a test can
    // tell the filter's score from the confidence it passed in.
    bool Apply(const boost::gil::rgb8c_view_t& view, double confidence, double& score) const override
    {
        width = static_cast<int>(view.width());
        height = static_cast<int>(view.height());
        pixels.clear();
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                pixels.push_back(view(x, y));
        seenConfidence = confidence;
        score = confidence + 10.0;
        return verdict;
    }
    // The filter test passes a 40 x 40 thumbnail and expects a 40 x 40 view, so the view follows
    // the thumbnail and not this size.
    MORV::FilterWindowSize GetWindowSize() const override { return MORV::FilterWindowSize(66, 98); }
    MORV::MorvError Load(const MORV::UTF8String&) override { return 0; }

    bool verdict = false;
    mutable int width = 0;
    mutable int height = 0;
    mutable std::vector<boost::gil::rgb8_pixel_t> pixels;
    mutable double seenConfidence = 0.0;
};

// Blue = x, green = y, red 0x33, alpha 0x44 (x, y below 256).
uint32_t Coordinates(int32_t x, int32_t y)
{
    // Every pixel names its own position: (5, 7) gives 0x44330705. From 256 on, x would run into
    // the green byte and y into the red one.
    return static_cast<uint32_t>(x) | (static_cast<uint32_t>(y) << 8) | (0x33u << 16) | (0x44u << 24);
}

} // namespace

TEST_F(VexluneUtilsTest, MapsKeptFacesByTheirCorners)
{
    VexluneUtils::MatrixTable matrices;
    matrices[4] = AffineMatrix(1, 0, 0, 1, -25, -20);
    // Scale 2 with fractional offsets: (10, 10) goes to (20.75, 19.25) and (30, 30) to (60.75,
    // 59.25). Without the fractions that is 20,19 to 60,59, a box of 40 x 40.
    matrices[5] = AffineMatrix(2, 0, 0, 2, 0.75, -0.75);
    Faces in{Face(4, 40, 30, 50, 50), Face(5, 10, 10, 20, 20)};
    Faces out;
    EXPECT_TRUE(VexluneUtils::MapFacesToInputImage(in.a, matrices, 4, out.a));
    ASSERT_EQ(out.a.size(), 2u);
    EXPECT_EQ(Box(out.a[0]), "15,10 50x50 c1.000000");
    EXPECT_EQ(out.a[0].angle, 0.25);
    EXPECT_EQ(out.a[0].detectorID, 2);
    EXPECT_EQ(out.a[0].imageIndex, 4);
    // A rotated image: the four corners (20, 19), (60, 59), (20, 59),
    // (60, 19) and their midpoints give the same box here.
    EXPECT_EQ(Box(out.a[1]), "20,19 40x40 c1.000000");
}

TEST_F(VexluneUtilsTest, MapsRotatedFacesHalfwayBetweenCornersAndMidpoints)
{
    const double r = std::sqrt(0.5);
    VexluneUtils::MatrixTable matrices;
    matrices[1] = AffineMatrix(r, r, -r, r, 0, 0); // 45 degrees about the origin
    Faces in{Face(1, 0, 0, 100, 100, 0.5)};
    Faces out;
    // A keep index of -1 matches no face here. The other sides follow the same rule as the left
    // one: top (0 + 35) >> 1 = 17, right (70 + 35) >> 1 = 52, bottom (141 + 105) >> 1 = 123, so
    // the width is 52 + 53 = 105 and the height 123 - 17 = 106. The shift rounds down, so -105
    // gives -53 where a division by 2 would give -52.
    VexluneUtils::MapFacesToInputImage(in.a, matrices, -1, out.a);
    ASSERT_EQ(out.a.size(), 1u);
    // Corners (0, 0), (0, 141), (-70, 70), (70, 70); midpoints (35, 35),
    // (35, 105), (-35, 35), (-35, 105); left (-70 - 35) >> 1 = -53.
    EXPECT_EQ(Box(out.a[0]), "-53,17 105x106 c0.500000");
    EXPECT_EQ(out.a[0].angle, 0.25); // not corrected for the rotation
}

TEST_F(VexluneUtilsTest, FacesWithoutAMatrixAreDropped)
{
    VexluneUtils::MatrixTable matrices;
    matrices[2] = AffineMatrix();
    // Images 3 and 0 have no matrix, and 0 is also the kept image. Only the face of image 2 comes
    // through, and its identity matrix leaves the box as it was.
    Faces in{Face(3, 0, 0, 10, 10), Face(2, 5, 5, 10, 10), Face(0, 1, 1, 4, 4)};
    Faces out;
    EXPECT_TRUE(VexluneUtils::MapFacesToInputImage(in.a, matrices, 0, out.a));
    EXPECT_EQ(Boxes(out.a), (std::vector<std::string>{"5,5 10x10 c1.000000"}));
    EXPECT_EQ(Logged("Inverse Matrix could not be found."), 1u);
    EXPECT_EQ(Logged("Inverse Matrix for translation could not be found."), 1u);
    // The shorter text is part of both messages, so this loop sees both entries counted above.
    const auto entries = VexluneHost::HostLog::Instance().Matching("Inverse Matrix");
    for (const auto& e : entries) {
        EXPECT_EQ(e.level, 2u);
        EXPECT_NE(e.message.find("MORVBuild"), std::string::npos);
    }
}

TEST(VexluneUtilsMerge, ClipsAndMergesRotatedFaces)
{
    struct Case {
        const char* name;
        std::vector<FaceRecord> in;
        std::vector<std::string> out;
    };
    // Faces of image 0 take the path for kept faces; the cases use images 1 to 3 for rotated ones.
    const int keep = 0;
    // The frame is 1000 x 1000. At x = -50 a 100 x 100 box has 5000 of its 10000 pixels inside and
    // stays; at -51 it has 4900 and goes. Overlap is measured against a box's area, not the union:
    // boxes at 0 and 70 share 30 x 100 = 3000 of 10000, which is 30 percent, while the union would
    // give about 18. Two kept faces may share 90 x 90 pixels and both stay, yet a rotated face is
    // compared with a kept one.
    const std::vector<Case> cases = {
        {"exactly half inside stays, clipped", {Face(1, -50, 0, 100, 100)}, {"0,0 50x100 c1.000000"}},
        {"below half inside is dropped", {Face(1, -51, 0, 100, 100)}, {}},
        {"clipped at the far edges",
         {Face(1, 960, 0, 80, 100), Face(1, 0, 950, 100, 100)},
         {"960,0 40x100 c1.000000", "0,950 100x50 c1.000000"}},
        {"a quarter left in a corner is dropped", {Face(1, 950, 960, 100, 80)}, {}},
        {"beyond the right edge", {Face(1, 1001, 0, 10, 10)}, {}},
        {"wholly above and left", {Face(1, -300, -300, 100, 100)}, {}},
        {"without area", {Face(1, 10, 10, 0, 10)}, {}},
        {"30 percent: the higher confidence takes the first's place",
         {Face(1, 0, 0, 100, 100, 1.0), Face(2, 500, 500, 10, 10, 1.0), Face(2, 70, 0, 100, 100, 2.0)},
         {"70,0 100x100 c2.000000", "500,500 10x10 c1.000000"}},
        {"30 percent: a lower confidence is dropped",
         {Face(1, 0, 0, 100, 100, 2.0), Face(2, 70, 0, 100, 100, 1.0)},
         {"0,0 100x100 c2.000000"}},
        {"equal confidence: the first stays",
         {Face(1, 0, 0, 100, 100, 1.0), Face(2, 70, 0, 100, 100, 1.0)},
         {"0,0 100x100 c1.000000"}},
        {"25 percent exactly: both stay",
         {Face(1, 0, 0, 100, 100, 1.0), Face(2, 75, 0, 100, 100, 2.0)},
         {"0,0 100x100 c1.000000", "75,0 100x100 c2.000000"}},
        {"kept faces are appended without comparison, even outside",
         {Face(keep, 0, 0, 100, 100, 1.0), Face(keep, 10, 10, 100, 100, 0.5), Face(keep, -400, 0, 10, 10, 0.1)},
         {"0,0 100x100 c1.000000", "10,10 100x100 c0.500000", "-400,0 10x10 c0.100000"}},
        {"a rotated face may replace a kept one",
         {Face(keep, 0, 0, 100, 100, 1.0), Face(3, 20, 20, 100, 100, 3.0)},
         {"20,20 100x100 c3.000000"}},
    };
    for (const Case& c : cases) {
        Faces in;
        for (const FaceRecord& r : c.in)
            in.a.push_back(r);
        Faces out;
        const bool any = VexluneUtils::MergeRotatedFaces(in.a, keep, 1000, 1000, out.a);
        EXPECT_EQ(Boxes(out.a), c.out) << c.name;
        // The return value has to agree with the output: true exactly when at least one face is
        // left.
        EXPECT_EQ(any, !c.out.empty()) << c.name;
    }
}

TEST(VexluneUtilsThumbnail, ScalesTheWidenedBoxToTheWindow)
{
    ImageBGRA32 image;
    // The image is wider and higher than the 256 positions Coordinates can encode, but the crop
    // reads only columns 50 to 149 and rows 25 to 174, where each byte is still exact.
    FeatureTests::FillImage(image, 300, 300, Coordinates);
    ImageBGRA32 thumb;
    // 100 x 100 with the 66 x 98 window: Hn = 148, d = 25, a crop of
    // 100 x 150 from row 25 to row 174, stored bottom row first.
    VexluneUtils::MakeFaceThumbnail(DetectionUtils::IntRect{50, 50, 150, 150}, image, 66, 98, thumb);
    ASSERT_EQ(thumb.GetWidth(), 66);
    ASSERT_EQ(thumb.GetHeight(), 98);
    // About 1.515 image pixels per thumbnail pixel. The division is done in float and widened
    // afterwards, so the expected positions include float's rounding.
    const double s = static_cast<double>(100.0f * (1.0f / 66.0f));
    for (int v : {0, 10, 49, 97}) {
        for (int u : {0, 33, 65}) {
            const uint32_t p = FeatureTests::PixelAt(thumb, u, v);
            // The centre of the thumbnail, (33, 49), falls on the crop's centre, (50, 75). Column
            // 0 lands on 0 and should show blue 50; column 33 lands on 50 and should show blue
            // 100.
            const double bufferX = s * u + 50.0 - s * 33.0;
            const double bufferY = s * v + 75.0 - s * 49.0;
            EXPECT_NEAR(static_cast<double>(p & 0xFF), 50.0 + bufferX, 1.01) << u << "," << v;
            // The crop is stored bottom row first, so green falls as v grows: about 173 at v = 0
            // and 99 at v = 49. The tolerance leaves room for a sample one pixel off.
            EXPECT_NEAR(static_cast<double>((p >> 8) & 0xFF), 174.0 - bufferY, 1.01) << u << "," << v;
            // Red is kept from the image, while alpha becomes 0xFF in place of the source's 0x44.
            EXPECT_EQ(p >> 16, 0xFF33u);
        }
    }
}

TEST(VexluneUtilsThumbnail, ReflectsOnceAtTheEdgesAndIsBlackBeyond)
{
    // A 40 x 40 window over a 40 x 40 box: d = 1, scale 1, so thumbnail
    // row v is image row y1 - 1 - v and column u image column x0 + u.
    ImageBGRA32 image;
    FeatureTests::FillImage(image, 10, 10, Coordinates);
    ImageBGRA32 thumb;
    VexluneUtils::MakeFaceThumbnail(DetectionUtils::IntRect{-5, -5, 35, 35}, image, 40, 40, thumb);
    ASSERT_EQ(thumb.GetWidth(), 40);
    // The two edges mirror differently. Below zero the edge pixel is not repeated (-1 gives 1), at
    // the far side it is (10 gives 9). One reflection reaches up to 19, which gives 0; 20 would
    // give -1 and counts as black.
    auto reflect = [](int v) {
        if (v < 0)
            v = -v;
        else if (v >= 10)
            v = 19 - v;
        return (v >= 0 && v < 10) ? v : -1;
    };
    for (int v = 0; v < 40; ++v) {
        for (int u = 0; u < 40; ++u) {
            const int x = reflect(-5 + u);
            const int y = reflect(34 - v);
            const uint32_t expected = (x < 0 || y < 0) ? 0xFF000000u : (Coordinates(x, y) | 0xFF000000u);
            // At scale 1 no interpolation error arises, so the colours are compared exactly. For
            // example, u = 0 is column -5, mirrored to 5, and v = 0 is row 34, which lies beyond
            // the mirror and is black.
            ASSERT_EQ(FeatureTests::PixelAt(thumb, u, v), expected) << u << "," << v;
        }
    }

    // One thumbnail per face, in face order; a face without area is black.
    Faces faces{Face(0, 0, 0, 4, 4), Face(0, 3, 3, 0, 5)};
    std::vector<std::shared_ptr<ImageBGRA32>> thumbs;
    VexluneUtils::MakeFaceThumbnails(image, faces.a, 66, 98, thumbs);
    ASSERT_EQ(thumbs.size(), 2u);
    EXPECT_EQ(thumbs[1]->GetWidth(), 66);
    EXPECT_EQ(FeatureTests::PixelAt(*thumbs[1], 30, 30), 0xFF000000u);
}

TEST(VexluneUtilsFilter, HandsTheFilterTheUprightThumbnailAsRgb)
{
    ImageBGRA32 image;
    FeatureTests::FillImage(image, 50, 50, Coordinates);
    ImageBGRA32 thumb;
    VexluneUtils::MakeFaceThumbnail(DetectionUtils::IntRect{5, 5, 45, 45}, image, 40, 40, thumb);
    RecordingFilter filter;
    double score = 0.0;
    // The score is written even though the filter turns the face down: 0.5 + 10 = 10.5.
    EXPECT_FALSE(VexluneUtils::ApplyFaceFilter(thumb, filter, 0.5, &score));
    EXPECT_EQ(filter.seenConfidence, 0.5);
    EXPECT_EQ(score, 10.5);
    ASSERT_EQ(filter.width, 40);
    ASSERT_EQ(filter.height, 40);
    // View row v is image row y0 + v again; red carries the image's byte 2.
    for (int v : {0, 17, 39})
        for (int u : {0, 21, 39}) {
            // Index 0 is red, the reverse of the BGRA byte order. Green rising with v shows that
            // the bottom-first thumbnail was turned upright for the filter.
            const boost::gil::rgb8_pixel_t p = filter.pixels[v * 40 + u];
            EXPECT_EQ(static_cast<int>(p[0]), 0x33);
            EXPECT_EQ(static_cast<int>(p[1]), 5 + v);
            EXPECT_EQ(static_cast<int>(p[2]), 5 + u);
        }
    filter.verdict = true;
    // The score pointer may be null when the caller only wants the verdict.
    EXPECT_TRUE(VexluneUtils::ApplyFaceFilter(thumb, filter, 0.25, nullptr));

    // With the HOG filter and no model, the face passes with its confidence.
    MORV::FaceFilterHOG hog;
    ImageBGRA32 window;
    VexluneUtils::MakeFaceThumbnail(DetectionUtils::IntRect{5, 5, 45, 45}, image, 66, 98, window);
    // The score is reset so that the 0.75 below can only come from this call.
    score = 0.0;
    EXPECT_TRUE(VexluneUtils::ApplyFaceFilter(window, hog, 0.75, &score));
    EXPECT_EQ(score, 0.75);
}
