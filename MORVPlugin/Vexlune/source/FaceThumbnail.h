// The thumbnail of a face that the false-positive filter scores: the face's
// box widened to the filter window's aspect, cut out of the image and scaled
// to the window. Uses BGRA images, face records and the loader's edge
// mapping.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "MORVFoundation/public/ImageBGRA32.h"
#include "detection/base/Geometry.h"
#include "detection/detector/FaceRecordArray.h"

namespace VexluneUtils {

// One new thumbnail per face, in face order (MakeFaceThumbnail of the face's
// rectangle).
void MakeFaceThumbnails(const MORV::ImageBGRA32& image, const FaceRecordArray& faces, int32_t thumbWidth,
                        int32_t thumbHeight, std::vector<std::shared_ptr<MORV::ImageBGRA32>>& out);

// The rectangle widened vertically to the window's aspect, cut out of the
// image (missing pixels reflected once at the image's edges, black beyond),
// scaled to thumbWidth x thumbHeight; the rows are stored bottom row first.
// A rectangle without area gives a black thumbnail; a window size below 1
// gives an empty one.
void MakeFaceThumbnail(const DetectionUtils::IntRect& rect, const MORV::ImageBGRA32& image, int32_t thumbWidth,
                       int32_t thumbHeight, MORV::ImageBGRA32& out);

} // namespace VexluneUtils
