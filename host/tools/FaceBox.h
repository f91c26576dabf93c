// A face box in pixels, rows counted from the top of the picture, and its
// JSON form.
#pragma once

#include <cstdint>
#include <vector>

#include <nlohmann/json.hpp>

#include "MORVFoundation/public/ImageBGRA32.h"

namespace VexluneHostTool {

struct FaceBox {
    int32_t x, y, width, height;
};

nlohmann::ordered_json BoxJson(const FaceBox& box);

// Outlines the boxes in green in the image.
void DrawBoxes(MORV::ImageBGRA32& image, const std::vector<FaceBox>& boxes);

} // namespace VexluneHostTool
