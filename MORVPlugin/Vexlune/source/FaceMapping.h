// The faces found in the prepared images of a single-image request (scaled,
// padded, turned) mapped back into its input image through each image's
// matrix. Uses the face records, the affine matrix and the module's log.
#pragma once

#include <cstdint>
#include <map>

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

} // namespace VexluneUtils
