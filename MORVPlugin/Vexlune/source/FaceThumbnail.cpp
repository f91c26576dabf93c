/*
 * Cuts each face's box out of a BGRA image and scales it to a small fixed window. The list version
 * makes a rectangle from each record's origin and size and hands it to the single version, which
 * does the pixel work. There the data goes through two temporary three-channel images, the crop
 * and the scaled picture, before it reaches the output with full alpha. No state is kept between
 * calls.
 */
#include "MORVPlugin/Vexlune/source/FaceThumbnail.h"

#include <algorithm>
#include <cstdint>
#include <new>

#include <boost/gil.hpp>
#include <boost/gil/extension/numeric/resample.hpp>
#include <boost/gil/extension/numeric/sampler.hpp>

#include "MORVPlugin/Vexlune/source/ImageLoader.h"
#include "detection/image/AffineWarp.h"

namespace VexluneUtils {

namespace {

namespace gil = boost::gil;

// Reflected once into 0 .. n - 1; -1 when still outside.
int64_t Reflect(int64_t v, int64_t n)
{
    // The two sides differ by one: with n = 10, -1 gives 1 (the edge pixel is not repeated) but 10
    // gives 9 (it is). With n = 0 every v gives -1.
    if (v < 0)
        v = -v;
    else if (v >= n)
        v = 2 * n - v - 1;
    return (v >= 0 && v < n) ? v : -1;
}

void FillBlack(MORV::ImageBGRA32& out)
{
    for (int32_t y = 0; y < out.GetHeight(); ++y) {
        uint8_t* row = out.GetRow(y);
        for (int32_t x = 0; x < out.GetWidth(); ++x) {
            row[4 * x + 0] = 0;
            row[4 * x + 1] = 0;
            row[4 * x + 2] = 0;
            row[4 * x + 3] = 255;
        }
    }
}

} // namespace

void MakeFaceThumbnails(const MORV::ImageBGRA32& image, const FaceRecordArray& faces, int32_t thumbWidth,
                        int32_t thumbHeight, std::vector<std::shared_ptr<MORV::ImageBGRA32>>& out)
{
    for (const FaceRecord& f : faces) {
        auto thumbnail = std::make_shared<MORV::ImageBGRA32>();
        const DetectionUtils::IntRect rect{f.x, f.y, f.x + f.width, f.y + f.height};
        MakeFaceThumbnail(rect, image, thumbWidth, thumbHeight, *thumbnail);
        // Appended: entries already in out stay in front of the new ones.
        out.push_back(thumbnail);
    }
}

void MakeFaceThumbnail(const DetectionUtils::IntRect& rect, const MORV::ImageBGRA32& image, int32_t thumbWidth,
                       int32_t thumbHeight, MORV::ImageBGRA32& out)
{
    if (thumbWidth < 1 || thumbHeight < 1) {
        out.Resize(0, 0);
        return;
    }
    // out is resized before image is read, so the two must not be the same object.
    if (!out.Resize(thumbWidth, thumbHeight))
        throw std::bad_alloc();
    // Widened first, so that far-apart corners cannot overflow the subtraction.
    const int64_t rw = static_cast<int64_t>(rect.x1) - rect.x0;
    const int64_t rh = static_cast<int64_t>(rect.y1) - rect.y0;
    if (rw < 1 || rh < 1) {
        FillBlack(out);
        return;
    }

    // 1. The box widened vertically to the window's aspect.
    const float fw = static_cast<float>(rw);
    const float fh = static_cast<float>(rh);
    // The height that gives width rw the window's aspect. A 100 x 100 box and a 32 x 64 window
    // give hn = 200, d = 51 and cropHeight = 202. For a box taller than the aspect d is negative
    // and rows are trimmed instead.
    const int64_t hn = static_cast<int64_t>(
        ((static_cast<float>(thumbHeight) * (1.0f / static_cast<float>(thumbWidth))) / (fh / fw)) * fh);
    const int64_t d = (hn + 2 - rh) >> 1;
    const int64_t cropHeight = std::max<int64_t>(rh + 2 * d, 1);

    // 2. The crop, bottom row first, reflected once at the image's edges.
    gil::rgb8_image_t crop(static_cast<std::ptrdiff_t>(rw), static_cast<std::ptrdiff_t>(cropHeight));
    const gil::rgb8_view_t cv = gil::view(crop);
    const int64_t imageWidth = std::max(image.GetWidth(), 0);
    const int64_t imageHeight = std::max(image.GetHeight(), 0);
    for (int64_t r = 0; r < cropHeight; ++r) {
        // r = 0 reads the lowest row of the widened box, which is what puts the bottom row first.
        const int64_t sy = Reflect(static_cast<int64_t>(rect.y1) + d - 1 - r, imageHeight);
        const uint8_t* in = sy >= 0 ? image.GetRow(static_cast<int32_t>(sy)) : nullptr;
        gil::rgb8_view_t::x_iterator row = cv.row_begin(static_cast<std::ptrdiff_t>(r));
        for (int64_t c = 0; c < rw; ++c) {
            const int64_t sx = Reflect(static_cast<int64_t>(rect.x0) + c, imageWidth);
            if (in == nullptr || sx < 0)
                row[c] = gil::rgb8_pixel_t(0, 0, 0);
            else
                row[c] = gil::rgb8_pixel_t(in[4 * sx], in[4 * sx + 1], in[4 * sx + 2]);
        }
    }

    // 3. Scaled about the centres to the window.
    const float s = fw * (1.0f / static_cast<float>(thumbWidth));
    // Source pixels per thumbnail pixel, used for both axes. The matrix takes thumbnail positions
    // to crop positions: in the example above ds = 3.125 and the offsets are 0 and 1, so the spare
    // rows are split between both ends.
    const double ds = static_cast<double>(s);
    const DetectionUtils::AffineMatrix m(ds, 0.0, 0.0, ds, static_cast<double>(rw) / 2.0 - ds * thumbWidth / 2.0,
                                         static_cast<double>(cropHeight) / 2.0 - ds * thumbHeight / 2.0);
    gil::rgb8_image_t scaled(thumbWidth, thumbHeight);
    // The resampler leaves a pixel untouched where the sampler finds no source, so the background
    // must be set beforehand.
    gil::fill_pixels(gil::view(scaled), gil::rgb8_pixel_t(0, 0, 0));
    const gil::rgb8c_view_t src = gil::const_view(crop);
    gil::resample_pixels(src, gil::view(scaled), MORV::MirrorClampMapping(src.dimensions(), m, true),
                         gil::bilinear_sampler());

    // 4.
    const gil::rgb8c_view_t sv = gil::const_view(scaled);
    for (int32_t y = 0; y < thumbHeight; ++y) {
        uint8_t* row = out.GetRow(y);
        gil::rgb8c_view_t::x_iterator in = sv.row_begin(y);
        for (int32_t x = 0; x < thumbWidth; ++x) {
            // The channels go back in the order they were taken, so the BGRA order survives the
            // rgb8 images.
            row[4 * x + 0] = in[x][0];
            row[4 * x + 1] = in[x][1];
            row[4 * x + 2] = in[x][2];
            row[4 * x + 3] = 255;
        }
    }
}

} // namespace VexluneUtils
