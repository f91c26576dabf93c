/*
 * Gives face boxes as JSON and draws them as opaque outlines into a picture. Box rows count from
 * the top, so drawing turns them over for bottom-up images, and points outside the picture are
 * dropped one by one, so a box may overhang the edge.
 */
#include "host/tools/FaceBox.h"

#include <algorithm>

namespace VexluneHostTool {

nlohmann::ordered_json BoxJson(const FaceBox& b)
{
    return {{"x", b.x}, {"y", b.y}, {"width", b.width}, {"height", b.height}};
}

void DrawBoxes(MORV::ImageBGRA32& image, const std::vector<FaceBox>& boxes)
{
    const int32_t W = image.GetWidth();
    const int32_t H = image.GetHeight();
    // A 250th of the shorter side, at least 2: 1920 x 1080 gives 4 pixels.
    const int32_t thickness = std::max(2, std::min(W, H) / 250);
    auto plot = [&](int32_t x, int32_t y) {
        if (x < 0 || y < 0 || x >= W || y >= H)
            return;
        uint8_t* p = image.GetRow(image.IsBottomUp() ? H - 1 - y : y) + 4 * x;
        p[0] = 0;
        p[1] = 255;
        p[2] = 0;
        p[3] = 255;
    };
    for (const FaceBox& b : boxes) {
        // The outline grows inwards, so its outer edge stays on the box.
        for (int32_t t = 0; t < thickness; ++t) {
            for (int32_t x = b.x; x < b.x + b.width; ++x) {
                plot(x, b.y + t);
                plot(x, b.y + b.height - 1 - t);
            }
            for (int32_t y = b.y; y < b.y + b.height; ++y) {
                plot(b.x + t, y);
                plot(b.x + b.width - 1 - t, y);
            }
        }
    }
}

} // namespace VexluneHostTool
