// Linking the faces of a medium into face tracks within shots: a distance
// between two face boxes, a first pass that links every face to the best
// face of the next frame with faces, and a second pass that extends the ends
// of the chains across gaps of a few analysed frames. No link crosses a cut.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <vector>

#include "MORVPlugin/Vexlune/source/FrameFace.h"

namespace MORV {

// The frames at which a new shot begins (the flag is not read).
typedef std::map<int32_t, bool> CutMap;

// Detector indices of a request: which model file the faces came from.
enum : int32_t {
    kDetectorIndex1 = 0,    // "Detector1.bin"
    kDetectorIndex2 = 1,    // "Detector2.bin"
    kDetectorIndex3 = 2,    // "Detector3.bin"
    kDetectorIndexOther = 3 // any other file
};

// The index of a "DetectorType" file name (exact byte comparison).
int32_t DetectorIndexOf(const char* detectorType);

// The last frame of the shot that frame lies in: the smallest cut frame
// greater than frame, minus 1; the largest i32 when there is none.
int32_t ShotEnd(const CutMap& cuts, int32_t frame);

// Whether a face is confident enough to be linked under a detector index.
bool PassesConfidenceGate(const FrameFace& face, int32_t detectorIndex);

// The distance of two face boxes relative to their size, plus their size
// ratio unless one box lies inside the other and their sizes are near.
// Caches the perimeter of a and b. A box whose perimeter is not positive
// has no distance (+infinity).
double FaceDistance(FrameFace& a, FrameFace& b);

// First pass: links every face to the nearest unclaimed face of the next
// frame with faces within its shot, the faces taken in frame order (those of
// one frame in the order of the vector). Near-linear in the faces: the
// candidates and the claimed faces near them are found through the faces of
// each frame ordered by position.
void LinkNextFaces(std::vector<FrameFace>& faces, const CutMap& cuts, int32_t skipFrames, int32_t detectorIndex);

// Second pass: joins the end of every chain to later unclaimed faces up to
// 2 x (skipFrames + 1) frames away within its shot, in the same order.
void ExtendPaths(std::vector<FrameFace>& faces, const CutMap& cuts, int32_t skipFrames);

} // namespace MORV
