// The faces of the angles of a single-image request merged into one list:
// clipped to the input image, overlapping faces kept once. Uses the face
// records only.
#pragma once

#include <cstdint>

#include "detection/detector/FaceRecordArray.h"

namespace VexluneUtils {

// Appends the faces of the keep image unchanged and merges the others in:
// clipped to width x height (dropped when less than half of the face, or
// nothing of it, remains), and replacing the first overlapping face (more
// than a quarter of the smaller box) only with a higher confidence. Answers
// whether out holds a face.
bool MergeRotatedFaces(const FaceRecordArray& faces, int32_t keepImageId, int32_t width, int32_t height,
                       FaceRecordArray& out);

} // namespace VexluneUtils
