/*
 * Checks how a loader turns a BGRA image into a view for detection: passed through, scaled down,
 * padded or rotated, together with a matrix that leads from view positions back to the image. The
 * tests fill a source with a known pattern, build a loader on its address, call Load and compare
 * pixels, sizes and matrix with values worked out separately. Load returns true even for input it
 * refuses, so GetError is what tells success from failure. The tests of debug images redirect
 * TMPDIR for the whole process and restore it afterwards.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include <boost/variant2/variant.hpp>

#include "FeatureTestSupport.h"
#include "MORVPlugin/Vexlune/source/ImageLoader.h"

using boost::gil::rgb8c_view_t;
using MORV::ImageBGRA32;
using MORV::ImageLoader;

namespace {

// What a load hands out. view() throws if the variant holds another view type, so it suits results
// with three 8-bit channels.
struct Loaded {
    DetectionUtils::AnyImageView any;
    boost::function<void()> release;
    rgb8c_view_t view() const { return boost::variant2::get<DetectionUtils::kViewRgb8>(any); }
};

// For loads that have to succeed. ASSERT macros return without a value and would not compile in a
// function that returns Loaded, so failures are recorded with EXPECT and the test goes on. The
// loader stays with the caller, which still reads its matrix and scale.
Loaded LoadWith(ImageLoader& loader, double angle, uint32_t modelWidth = 0, uint32_t modelHeight = 0)
{
    Loaded l;
    EXPECT_TRUE(loader.Load(7, modelWidth, modelHeight, angle, l.any, l.release));
    EXPECT_EQ(loader.GetError(), 0);
    return l;
}

// Blue, green, red of a BGRA word as three bytes of the view.
uint32_t Bgr(const rgb8c_view_t& v, int x, int y)
{
    // The view type says rgb, yet channel 0 holds blue, because the source's byte order is kept.
    // Alpha is absent, so the result compares with a word masked by 0xFFFFFF.
    const auto& p = v(x, y);
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16);
}

// pixel gets memory rows, so in a bottom-up image its y counts from the bottom of the picture.
void Fill(ImageBGRA32& image, int w, int h, uint32_t (*pixel)(int32_t, int32_t), bool bottomUp)
{
    FeatureTests::FillImage(image, w, h, pixel);
    image.SetBottomUp(bottomUp);
}

// Blue is x + y, at most 99 + 79 = 178 in the 100 x 80 sources whose values are checked. A sum
// above 255 would run into the green bits.
uint32_t Gradient(int32_t x, int32_t y) { return static_cast<uint32_t>(x + y) | (7u << 8) | (9u << 16) | 0xFF000000u; }
uint32_t Uniform200(int32_t, int32_t) { return 0xFFC8C8C8u; }
// Column in blue and row in green make a position recognisable up to 255. The alpha of 0x11 is not
// 255, so a copy that kept the source's alpha would be noticed.
uint32_t Marked(int32_t x, int32_t y)
{
    return static_cast<uint32_t>(x) | (static_cast<uint32_t>(y) << 8) | (0x5Au << 16) | (0x11u << 24);
}

bool IsIdentity(const DetectionUtils::AffineMatrix& m)
{
    return m.a == 1 && m.b == 0 && m.c == 0 && m.d == 1 && m.e == 0 && m.f == 0;
}

} // namespace

TEST(ImageLoader, HandsOutTheSourceBytesAsTheRgb8Member)
{
    for (bool bottomUp : {false, true}) {
        ImageBGRA32 source;
        Fill(source, 40, 30, Marked, bottomUp);
        // Scaling is off here (the second argument), so the 20 x 20 given to Load must not shrink
        // the 40 x 30 image.
        ImageLoader loader(&source, false, false, 0, 0, true);
        Loaded l = LoadWith(loader, 0.0, 20, 20);
        ASSERT_EQ(l.any.index(), DetectionUtils::kViewRgb8);
        const rgb8c_view_t v = l.view();
        ASSERT_EQ(v.width(), 40);
        ASSERT_EQ(v.height(), 30);
        EXPECT_TRUE(IsIdentity(loader.GetMatrix())) << bottomUp;
        EXPECT_FALSE(loader.IsScaling());
        EXPECT_EQ(loader.GetScale(), 1.0f);
        for (int y : {0, 1, 29})
            for (int x : {0, 17, 39}) {
                // Row 0 of the view is the top of the picture: the last
                // memory row of a bottom-up source.
                const int memoryRow = bottomUp ? 29 - y : y;
                EXPECT_EQ(Bgr(v, x, y), FeatureTests::PixelAt(source, x, memoryRow) & 0xFFFFFFu);
                // The kept copy is the view, with alpha 255.
                EXPECT_EQ(FeatureTests::PixelAt(loader.GetImage(), x, y),
                          (FeatureTests::PixelAt(source, x, memoryRow) & 0xFFFFFFu) | 0xFF000000u);
            }
        EXPECT_EQ(loader.GetImage().GetWidth(), 40);
        EXPECT_EQ(loader.GetImage().GetHeight(), 30);
        l.release();
    }
}

TEST(ImageLoader, ScalesLargeImagesDown)
{
    struct Case {
        int w, h;
        int prefW, prefH;       // the loader's own preferred size
        uint32_t modelW, modelH;  // the engine's
        int outW, outH;
        bool scaled;
        float scale;
    };
    // Scaling takes place when both sides exceed the preferred size, by the larger of the two
    // ratios, so that the result fits both ways. 1280 x 720 into 640 x 480 gives max(2, 1.5) = 2
    // and 640 x 360. 800 x 800 into 400 x 300 gives max(2, 2.67) and 300 x 300. A preferred size
    // with one side 0 counts as none.
    const Case cases[] = {
        {1280, 720, 640, 480, 24, 24, 640, 360, true, 2.0f},
        {500, 400, 640, 480, 24, 24, 500, 400, false, 1.0f},
        {800, 800, 400, 300, 24, 24, 300, 300, true, 800.0f / 300.0f},
        // Without a size of its own the loader takes the model's.
        {1280, 720, 0, 0, 320, 240, 320, 180, true, 4.0f},
        {1280, 720, 640, 0, 320, 240, 320, 180, true, 4.0f},
        // Larger in one direction only: no scaling.
        {1280, 200, 640, 480, 24, 24, 1280, 200, false, 1.0f},
        // A very flat image keeps one row.
        {3000, 2, 1, 1, 24, 24, 1, 1, true, 3000.0f},
    };
    for (const Case& c : cases) {
        ImageBGRA32 source;
        Fill(source, c.w, c.h, Uniform200, true);
        ImageLoader loader(&source, true, false, c.prefW, c.prefH, false);
        Loaded l = LoadWith(loader, 0.0, c.modelW, c.modelH);
        const rgb8c_view_t v = l.view();
        EXPECT_EQ(v.width(), c.outW) << c.w << "x" << c.h;
        EXPECT_EQ(v.height(), c.outH) << c.w << "x" << c.h;
        EXPECT_EQ(loader.IsScaling(), c.scaled) << c.w << "x" << c.h;
        EXPECT_EQ(loader.GetScale(), c.scale) << c.w << "x" << c.h;
        EXPECT_TRUE(IsIdentity(loader.GetMatrix()));
        // Bilinear weights that sum to slightly below 1 may truncate 200 to 199.
        for (int c = 0; c < 3; ++c)
            EXPECT_NEAR(static_cast<int>(v(v.width() / 2, v.height() / 2)[c]), 200, 1);
    }
}

TEST(ImageLoader, PadsWithAFadedBorder)
{
    for (bool bottomUp : {false, true}) {
        ImageBGRA32 source;
        Fill(source, 100, 80, Uniform200, bottomUp);
        ImageLoader loader(&source, false, true, 0, 0, false);
        Loaded l = LoadWith(loader, 0.0);
        const rgb8c_view_t v = l.view();
        // A quarter of the size is added on each side: 25 columns left and right, 20 rows above
        // and below.
        ASSERT_EQ(v.width(), 150);
        ASSERT_EQ(v.height(), 120);
        const DetectionUtils::AffineMatrix& m = loader.GetMatrix();
        EXPECT_EQ(m.a, 1.0);
        EXPECT_EQ(m.b, 0.0);
        EXPECT_EQ(m.c, 0.0);
        EXPECT_EQ(m.d, 1.0);
        // View position (25, 20) is the source's (0, 0), so the offsets are negative. They are the
        // same for both row orders, since the matrix speaks of the picture and not of memory rows.
        EXPECT_EQ(m.e, -25.0);
        EXPECT_EQ(m.f, -20.0) << bottomUp;
        // The fade runs over a quarter of the padded size, 37.5 columns and 30 rows, counted from
        // the nearer edge. That is more than the added border, so the outer part of the picture
        // itself is darkened too.
        auto value = [&](int x, int y) { return static_cast<int>(v(x, y)[0]); };
        EXPECT_EQ(value(75, 60), 200);
        EXPECT_EQ(value(75, 30), 200);                 // first row not faded (30 = 120 / 4)
        EXPECT_EQ(value(75, 15), 100);                 // 200 x 15/30
        EXPECT_EQ(value(75, 104), 100);                // row 120 - 1 - 15
        EXPECT_EQ(value(75, 0), 0);
        EXPECT_EQ(value(75, 119), 0);
        EXPECT_EQ(value(38, 60), 200);                 // first column not faded (37.5)
        // 200 * 37 / 37.5 is 197.33, cut to 197.
        EXPECT_EQ(value(37, 60), static_cast<int>(200.0f * (37.0f / 37.5f)));
        EXPECT_EQ(value(0, 60), 0);
        // In a corner both fades apply one after the other, each cut to a whole number: 200 * 15 /
        // 30 = 100 for the row, then 100 * 10 / 37.5 = 26.67, cut to 26, for the column.
        EXPECT_EQ(value(10, 15), static_cast<int>(static_cast<float>(100) * (10.0f / 37.5f)));
    }

    // The border repeats the edge pixels.
    ImageBGRA32 source;
    Fill(source, 100, 80, Gradient, false);
    ImageLoader loader(&source, false, true, 0, 0, false);
    Loaded l = LoadWith(loader, 0.0);
    const rgb8c_view_t v = l.view();
    // (10, 60) reads the source's column 0, row 40; (140, 60) column 99.
    EXPECT_EQ(static_cast<int>(v(10, 60)[0]), static_cast<int>(40.0f * (10.0f / 37.5f)));
    // Column 140 is 9 away from the last one. The repeated pixel is 99 + 40 = 139, which fades to
    // 33.36 and is cut to 33.
    EXPECT_EQ(static_cast<int>(v(140, 60)[0]), static_cast<int>(139.0f * (9.0f / 37.5f)));
    EXPECT_EQ(static_cast<int>(v(75, 60)[0]), 50 + 40);
    // An angle other than 0 is never padded.
    ImageLoader rotating(&source, false, true, 0, 0, false);
    // A quarter turn swaps the sides of the 100 x 80 source; a border would have made them larger
    // than 80 and 100.
    Loaded r = LoadWith(rotating, M_PI / 2);
    EXPECT_EQ(r.view().width(), 80);
    EXPECT_EQ(r.view().height(), 100);
}

TEST(ImageLoader, RotatesIntoTheBoundingBox)
{
    // The view's pixels are the source's at the matrix's image of their
    // position: a linear gradient tells a wrong direction or offset.
    for (bool bottomUp : {false, true}) {
        for (double degrees : {90.0, 30.0, -45.0, 180.0}) {
            ImageBGRA32 source;
            Fill(source, 100, 80, Gradient, bottomUp);
            ImageLoader loader(&source, false, false, 0, 0, false);
            // The expected size is worked out from the same float value that the loader gets. Near
            // a whole number such as 80, a slightly different angle could be cut to another size.
            const float angle = static_cast<float>(degrees * 0.017453292519943295);
            Loaded l = LoadWith(loader, angle);
            const rgb8c_view_t v = l.view();
            const double s = std::sin(static_cast<double>(angle)), c = std::cos(static_cast<double>(angle));
            // Bounding box of the turned rectangle, cut to whole pixels. For 30 degrees the width
            // is 86.6 + 40 = 126.6, so 126, and the height 50 + 69.28 = 119.28, so 119.
            EXPECT_EQ(v.width(), static_cast<int>(100 * std::fabs(c) + 80 * std::fabs(s))) << degrees;
            EXPECT_EQ(v.height(), static_cast<int>(100 * std::fabs(s) + 80 * std::fabs(c))) << degrees;
            const DetectionUtils::AffineMatrix& m = loader.GetMatrix();
            int checked = 0;
            for (int y = 0; y < v.height(); y += 3) {
                for (int x = 0; x < v.width(); x += 3) {
                    // The resampling puts pixel centres on whole numbers. The
                    // flip of a bottom-up source is one of box edges (row y
                    // becomes H - y), which moves a pixel centre by the
                    // matrix's second column: memory position (mx + c, 80 - my - d).
                    const double mx = m.a * x + m.c * y + m.e;
                    const double my = m.b * x + m.d * y + m.f;
                    const double sx = bottomUp ? mx + m.c : mx;
                    const double row = bottomUp ? 80.0 - my - m.d : my; // memory row
                    // Leaves out positions outside the source and those within two pixels of its
                    // edge, where the value may depend on how the border is filled.
                    if (sx < 2 || row < 2 || sx > 97 || row > 77)
                        continue;
                    const double expected = sx + row;
                    // Blue is linear in x and y, so interpolation gives sx + row itself. Cutting
                    // to a whole number loses up to 1, and 0.01 is left for rounding.
                    EXPECT_NEAR(static_cast<double>(v(x, y)[0]), expected, 1.01)
                        << degrees << " " << bottomUp << " at " << x << "," << y;
                    ++checked;
                }
            }
            // Without this, a matrix that sends the view outside the source would skip the
            // comparisons and pass.
            EXPECT_GT(checked, 100);
        }
    }
}

TEST(ImageLoader, ScaledAndRotatedMatrixStaysInTheScaledImage)
{
    ImageBGRA32 source;
    Fill(source, 400, 200, Uniform200, true);
    // The ratios are 400 / 200 = 2 and 200 / 150 = 1.33, so the factor is 2 and a 200 x 100 image
    // is turned.
    ImageLoader loader(&source, true, false, 200, 150, false);
    Loaded l = LoadWith(loader, M_PI / 2);
    EXPECT_EQ(loader.GetScale(), 2.0f);
    // 200 x 100 turned a quarter: 100 x 200. Its corners map onto the
    // corners of the scaled image.
    const rgb8c_view_t v = l.view();
    ASSERT_EQ(v.width(), 100);
    ASSERT_EQ(v.height(), 200);
    const DetectionUtils::AffineMatrix& m = loader.GetMatrix();
    auto mapX = [&](double x, double y) { return m.a * x + m.c * y + m.e; };
    auto mapY = [&](double x, double y) { return m.b * x + m.d * y + m.f; };
    // The centre of the view maps to the centre of the scaled image, (100, 50). To reach the
    // source, such a position still has to be multiplied by the scale, which gives (200, 100).
    EXPECT_NEAR(mapX(50, 100), 100.0, 1e-9);
    EXPECT_NEAR(mapY(50, 100), 50.0, 1e-9);
    // Either end of a side is accepted for a corner, so this fixes size and position but not the
    // direction of the turn. An angle rounded to float on the way would shift the corners by more
    // than 1e-9 and fail.
    for (double x : {0.0, 100.0})
        for (double y : {0.0, 200.0}) {
            const double X = mapX(x, y), Y = mapY(x, y);
            EXPECT_TRUE(std::fabs(X) < 1e-9 || std::fabs(X - 200) < 1e-9) << X;
            EXPECT_TRUE(std::fabs(Y) < 1e-9 || std::fabs(Y - 100) < 1e-9) << Y;
        }
}

TEST(ImageLoader, RefusesSourcesWithoutPixelsAndAnglesThatAreNotFinite)
{
    // An image that was not given a size has no pixels and is refused in the same way as a null
    // pointer.
    ImageBGRA32 empty;
    ImageBGRA32 source;
    Fill(source, 10, 10, Uniform200, true);
    struct Case {
        const ImageBGRA32* image;
        double angle;
    };
    for (const Case& c : {Case{nullptr, 0.0}, Case{&empty, 0.0}, Case{&source, std::nan("")},
                          Case{&source, INFINITY}}) {
        ImageLoader loader(c.image, false, false, 0, 0, true);
        DetectionUtils::AnyImageView out;
        boost::function<void()> release;
        // A refusal counts as a completed load: true, error 2, an empty view and no release
        // function to call.
        EXPECT_TRUE(loader.Load(0, 24, 24, c.angle, out, release));
        EXPECT_EQ(loader.GetError(), 2);
        EXPECT_TRUE(DetectionUtils::viewIsEmpty(out));
        EXPECT_TRUE(release.empty());
    }
}

TEST(ImageLoader, MirrorAndClampFolding)
{
    const DetectionUtils::AffineMatrix identity;
    MORV::MirrorClampMapping mirror(boost::gil::point<std::ptrdiff_t>(10, 4), identity, true);
    MORV::MirrorClampMapping clamp(boost::gil::point<std::ptrdiff_t>(10, 4), identity, false);
    struct Case {
        double v;
        double mirrored;
        double clamped;
    };
    // Mirroring in a size of 10 agrees with |v| modulo 20, then 19 - v from 10 up: 12.5 gives 6.5,
    // -12 gives 19 - 12 = 7, and 25 wraps to 5. Clamping sends values below 0 to 0 and values from
    // 10 up to 9, so 9.5 stays although the last index is 9.
    const Case cases[] = {{3, 3, 3}, {-3, 3, 0}, {10, 9, 9}, {12.5, 6.5, 9}, {-12, 7, 0}, {25, 5, 9}, {9.5, 9.5, 9.5}};
    for (const Case& c : cases) {
        EXPECT_EQ(mirror(c.v, 0).x, c.mirrored) << c.v;
        EXPECT_EQ(clamp(c.v, 0).x, c.clamped) << c.v;
    }
    // The height folds the y coordinate.
    EXPECT_EQ(mirror(0, 5).y, 2.0);
    EXPECT_EQ(clamp(0, 5).y, 3.0);
    // The matrix applies first.
    MORV::MirrorClampMapping shifted(boost::gil::point<std::ptrdiff_t>(10, 4),
                                     DetectionUtils::AffineMatrix(1, 0, 0, 1, -2, 1), false);
    // (1, 1) becomes (1 - 2, 1 + 1) = (-1, 2), and x is then clamped to 0.
    EXPECT_EQ(shifted(1, 1).x, 0.0);
    EXPECT_EQ(shifted(1, 1).y, 2.0);
}

TEST(ImageLoader, WritesDebugImagesOfEveryStage)
{
    FeatureTests::ScratchFolder folder;
    const char* previous = std::getenv("TMPDIR");
    // Copied before setenv, which may make the pointer from getenv invalid.
    const std::string saved = previous != nullptr ? previous : "";
    ::setenv("TMPDIR", folder.Path().c_str(), 1);
    // The debug images go into this folder under TMPDIR. It is made beforehand with access for the
    // user alone, since a folder that others may write is passed over.
    const std::string images = folder.Path() + "/Vexlune_Temp_Images";
    ASSERT_EQ(::mkdir(images.c_str(), 0700), 0);

    ImageBGRA32 source;
    Fill(source, 300, 200, Gradient, true);
    // The loader gets radians in float, yet the file names checked below show 30, -15 and 7.5, so
    // the degrees have to be printed in a short, rounded form.
    for (double degrees : {30.0, -15.0, 7.5}) {
        ImageLoader loader(&source, true, false, 150, 150, true);
        loader.SetDebugOutput(true);
        LoadWith(loader, static_cast<float>(degrees * 0.017453292519943295));
    }
    ImageLoader padding(&source, false, true, 0, 0, false);
    padding.SetDebugOutput(true);
    LoadWith(padding, 0.0);

    // TMPDIR is restored before the checks, as it holds for the whole process and later tests read
    // it. If it was unset it is removed again, not set to an empty text.
    if (previous != nullptr)
        ::setenv("TMPDIR", saved.c_str(), 1);
    else
        ::unsetenv("TMPDIR");

    struct stat info;
    for (const char* name : {"scaledImage.jpg", "rotatedImage_30.jpg", "rotatedImage_-15.jpg", "rotatedImage_7.5.jpg",
                             "resultImage.jpg", "paddedImage.jpg"})
        EXPECT_EQ(::stat((images + "/" + name).c_str(), &info), 0) << name;
}

namespace {

std::string FileText(const std::string& path)
{
    FILE* f = std::fopen(path.c_str(), "rb");
    // A text of its own, so a missing file is not mistaken for an empty one.
    if (f == nullptr)
        return "<missing>";
    std::string text;
    char buffer[256];
    size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof(buffer), f)) > 0)
        text.append(buffer, n);
    std::fclose(f);
    return text;
}

void PutText(const std::string& path, const std::string& text)
{
    FILE* f = std::fopen(path.c_str(), "wb");
    // ASSERT leaves this function but not the test that called it.
    ASSERT_NE(f, nullptr);
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
}

} // namespace

TEST(ImageLoader, DebugImagesNeverFollowALinkNorUseAFolderOthersMayWrite)
{
    FeatureTests::ScratchFolder folder;
    const char* previous = std::getenv("TMPDIR");
    const std::string saved = previous != nullptr ? previous : "";
    ::setenv("TMPDIR", folder.Path().c_str(), 1);
    const std::string images = folder.Path() + "/Vexlune_Temp_Images";
    const std::string victim = folder.Path() + "/victim.txt";
    const std::string padded = images + "/paddedImage.jpg";
    ImageBGRA32 source;
    Fill(source, 40, 30, Gradient, true);
    // A padding load at angle 0 tries to write paddedImage.jpg, the name under test. LoadWith also
    // checks that the load succeeds when the image cannot be written.
    const auto writePadded = [&] {
        ImageLoader padding(&source, false, true, 0, 0, false);
        padding.SetDebugOutput(true);
        LoadWith(padding, 0.0);
    };
    ASSERT_EQ(::mkdir(images.c_str(), 0700), 0);
    PutText(victim, "precious");

    // A link planted under the image's name: the file it names is kept.
    ASSERT_EQ(::symlink(victim.c_str(), padded.c_str()), 0);
    writePadded();
    EXPECT_EQ(FileText(victim), "precious");
    struct stat info;
    ASSERT_EQ(::lstat(padded.c_str(), &info), 0);
    // Still a link, so it was neither followed nor replaced by a file.
    EXPECT_TRUE(S_ISLNK(info.st_mode));
    ASSERT_EQ(::unlink(padded.c_str()), 0);

    // A second name of the victim (a hard link) is not replaced either.
    ASSERT_EQ(::link(victim.c_str(), padded.c_str()), 0);
    writePadded();
    // Both names lead to the same data, so writing through this one would have changed the victim.
    EXPECT_EQ(FileText(padded), "precious");
    ASSERT_EQ(::unlink(padded.c_str()), 0);

    // An earlier image of this user is replaced, private to the user.
    PutText(padded, "old");
    writePadded();
    // FF D8 opens a JPEG file, so the old text is gone.
    EXPECT_EQ(FileText(padded).substr(0, 2), std::string("\xFF\xD8"));
    ASSERT_EQ(::stat(padded.c_str(), &info), 0);
    // PutText leaves the mode to the umask; the loader has to end at 0600 whatever that was.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    ASSERT_EQ(::unlink(padded.c_str()), 0);

    // A folder that group or others may write is not used at all.
    for (mode_t mode : {0777, 0770, 0702}) {
        // The modes open the folder to group and others, to the group alone, and to others alone.
        // chmod sets them exactly, while the umask could take bits away from a mkdir.
        ASSERT_EQ(::chmod(images.c_str(), mode), 0);
        writePadded();
        EXPECT_NE(::access(padded.c_str(), F_OK), 0) << std::oct << mode;
    }
    ASSERT_EQ(::chmod(images.c_str(), 0700), 0);

    // The folder itself a link: not followed.
    ASSERT_EQ(::rmdir(images.c_str()), 0);
    const std::string elsewhere = folder.Path() + "/elsewhere";
    // The target has mode 0700, so its permissions give no cause for refusal and the link itself
    // has to be the reason.
    ASSERT_EQ(::mkdir(elsewhere.c_str(), 0700), 0);
    ASSERT_EQ(::symlink(elsewhere.c_str(), images.c_str()), 0);
    writePadded();
    EXPECT_NE(::access((elsewhere + "/paddedImage.jpg").c_str(), F_OK), 0);
    ::unlink(images.c_str());
    ::rmdir(elsewhere.c_str());
    std::remove(victim.c_str());

    if (previous != nullptr)
        ::setenv("TMPDIR", saved.c_str(), 1);
    else
        ::unsetenv("TMPDIR");
}

TEST(ImageLoader, RotatedImagesAreBoundedByTheImageTheyAreTurnedFrom)
{
    // A strip of 4 x 40000 pixels turned by 45 degrees would need a canvas
    // of 800 million pixels: refused with 13 and an empty view. The same
    // strip upright, a square turned by 45 degrees and the strip turned a
    // little are made.
    struct Case {
        int32_t width;
        int32_t height;
        double degrees;
        int32_t error;
    };
    // At 45 degrees the strip needs about 28287 x 28287 pixels, and at 3 degrees about 2097 x
    // 39945, or 84 million; both are refused. At 0.1 degrees it needs 73 x 39999, some 2.9
    // million, and passes although the source has 160000, so some growth is allowed. At -90 the
    // sides just swap.
    const Case cases[] = {
        {4, 40000, 45.0, 13}, {4, 40000, -90.0, 0}, {4, 40000, 0.0, 0}, {4, 40000, 0.1, 0},
        {4, 40000, 3.0, 13},  {600, 600, 45.0, 0},  {2000, 200, 45.0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.width << " x " << c.height << " at " << c.degrees);
        ImageBGRA32 source;
        Fill(source, c.width, c.height, Uniform200, true);
        ImageLoader loader(&source, false, false, 0, 0, false);
        DetectionUtils::AnyImageView any;
        boost::function<void()> release;
        EXPECT_TRUE(loader.Load(0, 0, 0, c.degrees * 0.017453292519943295, any, release));
        EXPECT_EQ(loader.GetError(), c.error);
        if (c.error != 0) {
            EXPECT_FALSE(release);
            // visit reads the size from whichever view type the variant holds, so the check does
            // not depend on the type of the empty view.
            EXPECT_EQ(boost::variant2::visit([](const auto& v) { return v.width() * v.height(); }, any), 0);
        }
    }
}
