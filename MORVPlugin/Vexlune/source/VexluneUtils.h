// The faces of the prepared images of a single-image request, turned back
// into faces of its input image, and the thumbnails that the false-positive
// filter scores.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "MORVFoundation/public/ImageBGRA32.h"
#include "MORVPlugin/Vexlune/source/IFaceFilter.h"
#include "detection/base/Geometry.h"
#include "detection/detector/FaceRecordArray.h"
#include "detection/image/AffineWarp.h"

namespace VexluneUtils {

// Per image index, the loader's matrix from the detector's coordinates to
// the scaled input image.
using MatrixTable = std::map<int32_t, DetectionUtils::AffineMatrix>;

// Appends the faces mapped through their image's matrix, in input order.
// Faces of the keep image map by their two corners; faces of rotated images
// get the box halfway between the bounding box of the mapped rectangle and
// the box through its edge midpoints. A face whose image has no matrix is
// dropped with a logged error. Answers true.
bool MapFacesToInputImage(const FaceRecordArray& faces, const MatrixTable& matrices, int32_t keepImageId,
                          FaceRecordArray& out);

// Appends the faces of the keep image unchanged and merges the others in:
// clipped to width x height (dropped when less than half of the face, or
// nothing of it, remains), and replacing the first overlapping face (more
// than a quarter of the smaller box) only with a higher confidence. Answers
// whether out holds a face.
bool MergeRotatedFaces(const FaceRecordArray& faces, int32_t keepImageId, int32_t width, int32_t height,
                       FaceRecordArray& out);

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

// The filter's verdict on the thumbnail (turned upright, as red, green,
// blue); the filter writes its score through score (ignored when null).
bool ApplyFaceFilter(const MORV::ImageBGRA32& thumbnail, const MORV::IFaceFilter<>& filter, double confidence,
                     double* score);

} // namespace VexluneUtils
