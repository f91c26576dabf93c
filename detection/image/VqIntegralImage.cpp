/*
 * Turns 8-bit views into two summed-area tables, one of the values and one of their squares. The
 * grey constructor and build hand the view to IntegralImageBuilder, while the colour constructors
 * go through buildFirstChannel, which takes one channel as it is. Tables get their size from
 * resize, which zeroes them, or from reshape, which leaves tables of the right size untouched.
 */
#include "detection/image/VqIntegralImage.h"

#include <limits>
#include <stdexcept>

#include "detection/image/IntegralImageBuilder.h"

namespace DetectionUtils {

namespace gil = boost::gil;

namespace {

template <class View>
void buildFirstChannel(const View& v, int32_t channels, VqIntegralImage& target)
{
    const int32_t w = static_cast<int32_t>(v.width());
    const int32_t h = static_cast<int32_t>(v.height());
    // An empty view needs no pixel address: the tables keep just their border, so a 0 x 5 view
    // gives a 1 x 6 table of zeros.
    if (w <= 0 || h <= 0) {
        target.resize(w, h);
        return;
    }
    const uint8_t* data = reinterpret_cast<const uint8_t*>(gil::interleaved_view_get_raw_data(v));
    buildFirstChannelIntegral(data, v.pixels().row_size(), w, h, channels, target);
}

} // namespace

VqIntegralImage::VqIntegralImage(const gil::gray8c_view_t& view) { IntegralImageBuilder{*this}(view); }
VqIntegralImage::VqIntegralImage(const gil::rgb8c_view_t& view) { buildFirstChannel(view, 3, *this); }
// The first byte of a bgr pixel is blue, so these tables differ from those of the same picture as
// rgb.
VqIntegralImage::VqIntegralImage(const gil::bgr8c_view_t& view) { buildFirstChannel(view, 3, *this); }
VqIntegralImage::VqIntegralImage(const gil::rgba8c_view_t& view) { buildFirstChannel(view, 4, *this); }
VqIntegralImage::VqIntegralImage(const gil::bgra8c_view_t& view) { buildFirstChannel(view, 4, *this); }
VqIntegralImage::VqIntegralImage(const gil::cmyk8c_view_t& view) { buildFirstChannel(view, 4, *this); }

QelPtr<VqIntegralImage> VqIntegralImage::create()
{
    return QelPtr<VqIntegralImage>(new VqIntegralImage());
}

void VqIntegralImage::build(const AnyImageView& view, bool inBands)
{
    buildIntegralImages(view, *this, inBands);
}

void VqIntegralImage::reshape(int32_t sourceWidth, int32_t sourceHeight)
{
    const int64_t w = sourceWidth < 0 ? 1 : int64_t(sourceWidth) + 1;
    const int64_t h = sourceHeight < 0 ? 1 : int64_t(sourceHeight) + 1;
    // The vectors are public, so their lengths are checked along with the stored dimensions. On a
    // match the old sums stay, and the caller has to overwrite them.
    if (w == mTableWidth && h == mTableHeight && sums.size() == size_t(w * h) && squares.size() == size_t(w * h))
        return;
    resize(sourceWidth, sourceHeight);
}

void VqIntegralImage::resize(int32_t sourceWidth, int32_t sourceHeight)
{
    const int64_t w = sourceWidth < 0 ? 1 : int64_t(sourceWidth) + 1;
    const int64_t h = sourceHeight < 0 ? 1 : int64_t(sourceHeight) + 1;
    const int64_t elements = w * h;
    // Tested before either table changes. A 46339 x 46339 source needs 46340 * 46340 = 2147395600
    // elements and passes; one pixel more each way throws.
    if (elements > std::numeric_limits<int32_t>::max())
        throw std::length_error("integral image too large");
    sums.assign(static_cast<size_t>(elements), 0);
    squares.assign(static_cast<size_t>(elements), 0.0);
    mTableWidth = static_cast<int32_t>(w);
    mTableHeight = static_cast<int32_t>(h);
}

void buildIntegralImages(const AnyImageView& view, VqIntegralImage& target, bool inBands)
{
    boost::gil::apply_operation(view, IntegralImageBuilder{target, inBands});
}

} // namespace DetectionUtils
