// The result of the face grouping request: the linked faces gathered into
// paths, and the paths written as the request's result list. Uses property
// lists and the face records of the grouping.
#pragma once

#include <vector>

#include "MORVFoundation/public/PropertyList.h"
#include "MORVPlugin/Vexlune/source/FacePathList.h"
#include "MORVPlugin/Vexlune/source/FrameFace.h"

namespace MORV {

// Appends one path per chain head of faces (a face with a successor and no
// predecessor), in vector order: copies of the head and its successors up
// to the first face without one.
void BuildFacePaths(FacePathList& paths, const std::vector<FrameFace>& faces);

// Clears result and writes one "facePath" entry per path: a container
// "allRects" with one container "rects" per face holding "blx", "bly",
// "trx", "try", "angle", "confidence" and "timeCode".
void WriteFacePaths(PropertyList& result, const FacePathList& paths);

} // namespace MORV
