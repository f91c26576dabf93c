/*
 * Converts between the codecs' four-byte BGRA pixels and the packed, top-first RGB rows of
 * RgbImage. loadRgbImage brings a decoded file into that form, and videoFrame goes the other way,
 * resampling a photo into a bottom-up BGRA frame. Both therefore reverse the channel order, and
 * both deal with the row order explicitly.
 */
#include "BenchImage.h"

#include <algorithm>
#include <cmath>

#include "MORVFoundation/public/ImageBGRA32.h"
#include "host/tools/ImageFiles.h"
#include "host/tools/ToolFailure.h"

namespace VexluneBench {

bool loadRgbImage(const std::string& path, RgbImage& out, std::string& error)
{
    // Read and decoded as vexlune-host does, with its messages.
    MORV::ImageBGRA32 image;
    try {
        VexluneHostTool::DecodeImage(VexluneHostTool::ReadFile(path), path, image);
    } catch (const VexluneHostTool::Failure& failure) {
        error = failure.message;
        return false;
    }
    out.width = image.GetWidth();
    out.height = image.GetHeight();
    out.pixels.assign(static_cast<size_t>(out.width) * out.height * 3, 0);
    for (int y = 0; y < out.height; ++y) {
        // A bottom-up image keeps its top row last, so for a height of 480 output row 0 is read
        // from row 479.
        const uint8_t* src = image.GetRow(image.IsBottomUp() ? out.height - 1 - y : y);
        uint8_t* dst = out.pixels.data() + static_cast<size_t>(y) * out.width * 3;
        for (int x = 0; x < out.width; ++x) {
            // Blue, green, red, alpha becomes red, green, blue; the alpha byte is dropped.
            dst[3 * x + 0] = src[4 * x + 2];
            dst[3 * x + 1] = src[4 * x + 1];
            dst[3 * x + 2] = src[4 * x + 0];
        }
    }
    return true;
}

void swapRedBlue(RgbImage& image)
{
    for (size_t p = 0; p + 2 < image.pixels.size(); p += 3)
        std::swap(image.pixels[p], image.pixels[p + 2]);
}

std::vector<uint8_t> videoFrame(const RgbImage& photo, int width, int height, int shiftX, int shiftY)
{
    // Filling with 255 also sets the alpha bytes, which the loop below never writes. A photo
    // without pixels gives an all-white frame.
    std::vector<uint8_t> bgra(static_cast<size_t>(width) * height * 4, 255);
    if (photo.width < 1 || photo.height < 1)
        return bgra;
    // One scale for both sides, the frame covered, the photo's middle kept.
    const double scale = std::min(static_cast<double>(photo.width) / width, static_cast<double>(photo.height) / height);
    // The smaller ratio makes the frame fit inside the photo, and the surplus is cut equally from
    // both sides. A 1600x1200 photo for an 800x400 frame has ratios 2 and 3, so scale is 2, left
    // is 0 and top is (1200 - 800) / 2 = 200.
    const double left = (photo.width - width * scale) / 2.0;
    const double top = (photo.height - height * scale) / 2.0;
    // Clamping repeats the edge pixels wherever a shift or the neighbour at +1 reaches outside the
    // photo.
    auto pixel = [&](int x, int y) {
        x = std::min(std::max(x, 0), photo.width - 1);
        y = std::min(std::max(y, 0), photo.height - 1);
        return &photo.pixels[(static_cast<size_t>(y) * photo.width + x) * 3];
    };
    for (int y = 0; y < height; ++y) {
        // The halves map pixel centres onto pixel centres. In the example above, row 0 unshifted
        // gives 200 + 0.5 * 2 - 0.5 = 200.5, an even mix of photo rows 200 and 201.
        const double fy = top + (y - shiftY + 0.5) * scale - 0.5;
        // floor, not a plain cast, keeps the weight within 0 to 1 for negative positions: -0.25
        // gives -1 and 0.75.
        const int y0 = static_cast<int>(std::floor(fy));
        const double wy = fy - y0;
        uint8_t* row = &bgra[static_cast<size_t>(height - 1 - y) * width * 4];
        for (int x = 0; x < width; ++x) {
            const double fx = left + (x - shiftX + 0.5) * scale - 0.5;
            const int x0 = static_cast<int>(std::floor(fx));
            const double wx = fx - x0;
            const uint8_t* a = pixel(x0, y0);
            const uint8_t* b = pixel(x0 + 1, y0);
            const uint8_t* c = pixel(x0, y0 + 1);
            const uint8_t* d = pixel(x0 + 1, y0 + 1);
            for (int k = 0; k < 3; ++k) {
                const double v = (1 - wy) * ((1 - wx) * a[k] + wx * b[k]) + wy * ((1 - wx) * c[k] + wx * d[k]);
                row[4 * x + 2 - k] = static_cast<uint8_t>(std::min(255.0, v + 0.5));
            }
        }
    }
    return bgra;
}

} // namespace VexluneBench
