/*
 * Copies a BGRA thumbnail into packed RGB rows in reverse order and lets the filter judge the
 * copy. A thumbnail without pixels becomes a 0 x 0 view, and the filter is still called.
 */
#include "MORVPlugin/Vexlune/source/ThumbnailFilter.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include <boost/gil.hpp>

#include "MORVPlugin/Vexlune/source/ScopedArrayPtr.h"

namespace VexluneUtils {

namespace {

namespace gil = boost::gil;

} // namespace

bool ApplyFaceFilter(const MORV::ImageBGRA32& thumbnail, const MORV::IFaceFilter<>& filter, double confidence,
                     double* score)
{
    const int32_t w = std::max(thumbnail.GetPixels() != nullptr ? thumbnail.GetWidth() : 0, 0);
    const int32_t h = std::max(thumbnail.GetPixels() != nullptr ? thumbnail.GetHeight() : 0, 0);
    const std::size_t rowBytes = static_cast<std::size_t>(w) * 3;
    MORV::ScopedArrayPtr<unsigned char> buffer(new unsigned char[rowBytes * static_cast<std::size_t>(h) + 1]);
    for (int32_t y = 0; y < h; ++y) {
        // With h = 3, output row 0 comes from input row 2. The fourth byte of each input pixel,
        // alpha, is dropped.
        const uint8_t* in = thumbnail.GetRow(h - 1 - y);
        unsigned char* row = buffer.get() + rowBytes * static_cast<std::size_t>(y);
        for (int32_t x = 0; x < w; ++x) {
            row[3 * x + 0] = in[4 * x + 2];
            row[3 * x + 1] = in[4 * x + 1];
            row[3 * x + 2] = in[4 * x + 0];
        }
    }
    // The view only points into buffer, which therefore has to stay alive until Apply returns.
    const gil::rgb8c_view_t view = gil::interleaved_view(
        w, h, reinterpret_cast<const gil::rgb8_pixel_t*>(buffer.get()), static_cast<std::ptrdiff_t>(rowBytes));
    double ignored = 0.0;
    return filter.Apply(view, confidence, score != nullptr ? *score : ignored);
}

} // namespace VexluneUtils
