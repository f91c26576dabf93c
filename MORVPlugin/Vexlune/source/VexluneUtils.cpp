/*
 * Does the geometry and pixel work around the detector. After a rotation search,
 * MapFacesToInputImage brings the boxes into one coordinate system and MergeRotatedFaces then
 * clips them and joins those that overlap. For filtering, MakeFaceThumbnails cuts a small picture
 * per face and ApplyFaceFilter turns it into the layout the filter reads. The thumbnails are
 * stored bottom row first with the image's own channel order, and ApplyFaceFilter undoes both, so
 * the two must be changed together.
 */
#include "MORVPlugin/Vexlune/source/VexluneUtils.h"

#include <algorithm>
#include <cstring>

#include <boost/gil.hpp>
#include <boost/gil/extension/numeric/resample.hpp>
#include <boost/gil/extension/numeric/sampler.hpp>

#include "MORVFoundation/private/Debug.h"
#include "MORVPlugin/Vexlune/source/ImageLoader.h"
#include "MORVPlugin/Vexlune/source/ScopedArrayPtr.h"
#include "MORVPlugin/api/source/Module.h"
#include "detection/base/EngineMath.h"

namespace VexluneUtils {

namespace {

namespace gil = boost::gil;


// Coordinates are held in 64 bits so that the sums and differences taken from them cannot
// overflow.
struct MappedPoint {
    int64_t x;
    int64_t y;
};

// Through the matrix, each coordinate truncated toward zero.
MappedPoint Map(const DetectionUtils::AffineMatrix& m, int64_t x, int64_t y)
{
    const double dx = static_cast<double>(x);
    const double dy = static_cast<double>(y);
    // The coefficients a and b belong to x, c and d to y, and e and f are the shift. With a = 0, b
    // = 1, c = -1, d = 0, e = 100 and f = 0, the point (10, 20) goes to (80, 10).
    return MappedPoint{DetectionUtils::truncToInt32(m.a * dx + m.c * dy + m.e),
                       DetectionUtils::truncToInt32(m.b * dx + m.d * dy + m.f)};
}

MappedPoint Midpoint(const MappedPoint& p, const MappedPoint& q)
{
    // The shift rounds down, also below zero: a sum of -3 gives -2, where the truncation in Map
    // would give -1.
    return MappedPoint{(p.x + q.x) >> 1, (p.y + q.y) >> 1};
}

int32_t ToInt32(int64_t v)
{
    // Holds values at the 32-bit limits, where a plain cast would wrap a far-off edge round to the
    // other side.
    return static_cast<int32_t>(std::max<int64_t>(std::min<int64_t>(v, INT32_MAX), INT32_MIN));
}

// The box around the four mapped corners of a tilted face is too large, and the one around its
// side midpoints is too small, so each edge is put halfway between the two. For mapped corners (0,
// 50), (100, 50), (50, 100) and (50, 0), the corners span 0 to 100 and the midpoints 25 to 75.
// Left becomes 12 and right 87, a width of 75.
FaceRecord MapRotatedFace(const FaceRecord& r, const DetectionUtils::AffineMatrix& m)
{
    const int64_t x0 = r.x;
    const int64_t y0 = r.y;
    const int64_t x1 = x0 + r.width;
    const int64_t y1 = y0 + r.height;
    const MappedPoint corners[4] = {Map(m, x0, y0), Map(m, x1, y1), Map(m, x0, y1), Map(m, x1, y0)};
    const MappedPoint& c1 = corners[0];
    const MappedPoint& c2 = corners[1];
    const MappedPoint& c3 = corners[2];
    const MappedPoint& c4 = corners[3];
    // Each pair shares a side of the box. The pairs c1, c2 and c3, c4 are the diagonals and are
    // left out, since they would only give the centre.
    const MappedPoint mids[4] = {Midpoint(c1, c4), Midpoint(c2, c4), Midpoint(c1, c3), Midpoint(c2, c3)};
    auto minX = [](const MappedPoint* p) { return std::min({p[0].x, p[1].x, p[2].x, p[3].x}); };
    auto minY = [](const MappedPoint* p) { return std::min({p[0].y, p[1].y, p[2].y, p[3].y}); };
    auto maxX = [](const MappedPoint* p) { return std::max({p[0].x, p[1].x, p[2].x, p[3].x}); };
    auto maxY = [](const MappedPoint* p) { return std::max({p[0].y, p[1].y, p[2].y, p[3].y}); };
    const int64_t left = (minX(corners) + minX(mids)) >> 1;
    const int64_t top = (minY(corners) + minY(mids)) >> 1;
    const int64_t right = (maxX(corners) + maxX(mids)) >> 1;
    const int64_t bottom = (maxY(corners) + maxY(mids)) >> 1;
    FaceRecord out = r;
    out.x = ToInt32(left);
    out.y = ToInt32(top);
    out.width = ToInt32(right - left);
    out.height = ToInt32(bottom - top);
    return out;
}

FaceRecord MapKeptFace(const FaceRecord& r, const DetectionUtils::AffineMatrix& m)
{
    // Two opposite corners are enough here, because without a rotation the sides stay parallel to
    // the axes.
    const MappedPoint p = Map(m, r.x, r.y);
    const MappedPoint q = Map(m, static_cast<int64_t>(r.x) + r.width, static_cast<int64_t>(r.y) + r.height);
    FaceRecord out = r;
    out.x = ToInt32(p.x);
    out.y = ToInt32(p.y);
    out.width = ToInt32(q.x - p.x);
    out.height = ToInt32(q.y - p.y);
    return out;
}

int64_t Area(const FaceRecord& r)
{
    return static_cast<int64_t>(r.width) * static_cast<int64_t>(r.height);
}

// True when the intersection of the two boxes is not empty and covers more
// than a quarter of the smaller one.
bool Overlaps(const FaceRecord& a, const FaceRecord& b)
{
    const int64_t left = std::max<int64_t>(a.x, b.x);
    const int64_t top = std::max<int64_t>(a.y, b.y);
    const int64_t right = std::min<int64_t>(static_cast<int64_t>(a.x) + a.width, static_cast<int64_t>(b.x) + b.width);
    const int64_t bottom =
        std::min<int64_t>(static_cast<int64_t>(a.y) + a.height, static_cast<int64_t>(b.y) + b.height);
    // Boxes that merely touch share no area and count as apart.
    if (right <= left || bottom <= top)
        return false;
    const int64_t smaller = std::min(Area(a), Area(b));
    if (smaller <= 0)
        return false;
    // Measured against the smaller box, so a small face inside a large one counts as the same
    // face. A 100 by 100 and a 40 by 40 box sharing 20 by 20 give 400 / 1600 = 0.25, which is not
    // yet an overlap.
    return static_cast<float>((right - left) * (bottom - top)) / static_cast<float>(smaller) > 0.25f;
}

// Reflected once into 0 .. n - 1; -1 when still outside.
int64_t Reflect(int64_t v, int64_t n)
{
    // For n = 10, -3 becomes 3 and 10 becomes 9, while -12 and 20 are still outside after one
    // reflection and give -1. With n = 0 every position gives -1.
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

bool MapFacesToInputImage(const FaceRecordArray& faces, const MatrixTable& matrices, int32_t keepImageId,
                          FaceRecordArray& out)
{
    for (const FaceRecord& r : faces) {
        // A missing matrix costs only the face that needs it: it is logged and left out, the rest
        // go on, and the function still returns true.
        const MatrixTable::const_iterator m = matrices.find(r.imageIndex);
        if (r.imageIndex != keepImageId) {
            if (m == matrices.end()) {
                MORV_LOG_ERROR(MORV::kModuleLogName, "Inverse Matrix could not be found.");
                continue;
            }
            out.push_back(MapRotatedFace(r, m->second));
        } else {
            if (m == matrices.end()) {
                MORV_LOG_ERROR(MORV::kModuleLogName, "Inverse Matrix for translation could not be found.");
                continue;
            }
            out.push_back(MapKeptFace(r, m->second));
        }
    }
    return true;
}

bool MergeRotatedFaces(const FaceRecordArray& faces, int32_t keepImageId, int32_t width, int32_t height,
                       FaceRecordArray& out)
{
    for (const FaceRecord& face : faces) {
        // Faces of the unrotated image go in as they are, neither clipped nor compared with those
        // already in the list. A later rotated face that overlaps one and has a higher confidence
        // can still take its place.
        if (face.imageIndex == keepImageId) {
            out.push_back(face);
            continue;
        }
        // Taken before clipping, as the measure for how much of the face lies inside the image.
        const int64_t area0 = Area(face);
        if (face.x > width || face.y > height)
            continue;
        int64_t x = face.x;
        int64_t y = face.y;
        int64_t w = face.width;
        int64_t h = face.height;
        if (x < 0) {
            // Since x is negative, adding it shortens the width and keeps the right edge where it
            // was: x = -20 with width 100 becomes x = 0 with width 80.
            w += x;
            x = 0;
        }
        if (y < 0) {
            h += y;
            y = 0;
        }
        if (x + w > width)
            w = width - x;
        if (y + h > height)
            h = height - y;
        // A face without area, before or after clipping, has nothing inside.
        if (area0 <= 0 || w <= 0 || h <= 0)
            continue;
        // A face must keep at least half its area. A 100 by 100 box at x = -60 keeps 0.4 and is
        // dropped, while at x = -50 it keeps exactly 0.5 and stays.
        if (static_cast<float>(w * h) / static_cast<float>(area0) < 0.5f)
            continue;
        FaceRecord clipped = face;
        clipped.x = static_cast<int32_t>(x);
        clipped.y = static_cast<int32_t>(y);
        clipped.width = static_cast<int32_t>(w);
        clipped.height = static_cast<int32_t>(h);

        FaceRecord* match = nullptr;
        // Only the first overlapping face is looked at. The new one replaces it when its
        // confidence is strictly higher and is dropped otherwise, so the result depends on the
        // order of the input.
        for (FaceRecord& s : out) {
            if (Overlaps(s, clipped)) {
                match = &s;
                break;
            }
        }
        if (match == nullptr)
            out.push_back(clipped);
        else if (clipped.confidence > match->confidence)
            *match = clipped;
    }
    return !out.empty();
}

void MakeFaceThumbnails(const MORV::ImageBGRA32& image, const FaceRecordArray& faces, int32_t thumbWidth,
                        int32_t thumbHeight, std::vector<std::shared_ptr<MORV::ImageBGRA32>>& out)
{
    // Adds exactly one thumbnail per face, in the same order, even for a box without area.
    // FilterFaces relies on this to pair them by index.
    for (const FaceRecord& f : faces) {
        auto thumbnail = std::make_shared<MORV::ImageBGRA32>();
        const DetectionUtils::IntRect rect{f.x, f.y, f.x + f.width, f.y + f.height};
        MakeFaceThumbnail(rect, image, thumbWidth, thumbHeight, *thumbnail);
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
    if (!out.Resize(thumbWidth, thumbHeight))
        throw std::bad_alloc();
    const int64_t rw = static_cast<int64_t>(rect.x1) - rect.x0;
    const int64_t rh = static_cast<int64_t>(rect.y1) - rect.y0;
    if (rw < 1 || rh < 1) {
        FillBlack(out);
        return;
    }

    // 1. The box widened vertically to the window's aspect.
    const float fw = static_cast<float>(rw);
    const float fh = static_cast<float>(rh);
    // The height that gives the box's width the window's proportions. A 64 by 64 box for a 32 by
    // 64 window needs 128 rows, so d is (128 + 2 - 64) >> 1 = 33 and the crop has 130. For a 64 by
    // 32 window, d is -15 and the crop shrinks to 34 rows.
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
        // Starts at the lowest row of the widened box and moves up, so row 0 of the crop is the
        // bottom of the picture.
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
    const double ds = static_cast<double>(s);
    // Leads from a thumbnail position to the crop position to sample, with the two centres on each
    // other. For the 64 by 130 crop and the 32 by 64 window, the scale is 2 and the shifts are 0
    // and 65 - 64 = 1, which leaves a spare row at top and bottom.
    const DetectionUtils::AffineMatrix m(ds, 0.0, 0.0, ds, static_cast<double>(rw) / 2.0 - ds * thumbWidth / 2.0,
                                         static_cast<double>(cropHeight) / 2.0 - ds * thumbHeight / 2.0);
    gil::rgb8_image_t scaled(thumbWidth, thumbHeight);
    // Resampling leaves a target pixel alone when the sampler finds no source for it, so the black
    // must be there beforehand.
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
            row[4 * x + 0] = in[x][0];
            row[4 * x + 1] = in[x][1];
            row[4 * x + 2] = in[x][2];
            row[4 * x + 3] = 255;
        }
    }
}

bool ApplyFaceFilter(const MORV::ImageBGRA32& thumbnail, const MORV::IFaceFilter<>& filter, double confidence,
                     double* score)
{
    // A thumbnail without pixels counts as 0 by 0, and the filter is then called with an empty
    // view.
    const int32_t w = std::max(thumbnail.GetPixels() != nullptr ? thumbnail.GetWidth() : 0, 0);
    const int32_t h = std::max(thumbnail.GetPixels() != nullptr ? thumbnail.GetHeight() : 0, 0);
    const std::size_t rowBytes = static_cast<std::size_t>(w) * 3;
    MORV::ScopedArrayPtr<unsigned char> buffer(new unsigned char[rowBytes * static_cast<std::size_t>(h) + 1]);
    for (int32_t y = 0; y < h; ++y) {
        // Reads the rows from the last to the first, which turns the bottom-first thumbnail
        // upright; the swapped indices below turn blue, green, red into red, green, blue.
        const uint8_t* in = thumbnail.GetRow(h - 1 - y);
        unsigned char* row = buffer.get() + rowBytes * static_cast<std::size_t>(y);
        for (int32_t x = 0; x < w; ++x) {
            row[3 * x + 0] = in[4 * x + 2];
            row[3 * x + 1] = in[4 * x + 1];
            row[3 * x + 2] = in[4 * x + 0];
        }
    }
    // The view only points into the buffer, so the filter has to finish before the buffer is
    // released on return.
    const gil::rgb8c_view_t view = gil::interleaved_view(
        w, h, reinterpret_cast<const gil::rgb8_pixel_t*>(buffer.get()), static_cast<std::ptrdiff_t>(rowBytes));
    double ignored = 0.0;
    // The old confidence is passed by value, so the score may be written to the very variable it
    // came from, as FilterFaces does. With a null score the result goes to a local and only the
    // verdict is returned.
    return filter.Apply(view, confidence, score != nullptr ? *score : ignored);
}

} // namespace VexluneUtils
