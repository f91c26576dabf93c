// One frame's faces, and the per-frame face blob the host stores for each
// analysed frame of the faces feature:
//   f64 frame time in seconds, i32 face count n,
//   n x {i32 blx, bly, trx, try; f64 angle; f64 confidence; i32 detectorID},
// little-endian, packed: 12 + 36 n bytes.
#pragma once

#include <cstdint>
#include <vector>

#include "MORVFoundation/public/ByteBuffer.h"
#include "MORVFoundation/public/MorvError.h"
#include "MORVFoundation/public/RationalTime.h"
#include "MORVPlugin/Vexlune/source/FaceRect.h"

namespace MORV {

inline constexpr int32_t kFrameBlobHeaderSize = 12;
inline constexpr int32_t kFrameBlobFaceSize = 36;
// The most faces a blob can hold with its size in an i32.
inline constexpr int32_t kFrameBlobMaxFaces = (INT32_MAX - kFrameBlobHeaderSize) / kFrameBlobFaceSize;

struct PerFrameFaces {
    RationalTime time = kZeroTime;
    std::vector<FaceRect> faces;
};

// Empties the buffer and writes the blob of the frame: 0; 2 when the faces
// do not fit a blob; 13 without memory (the buffer is then empty).
MorvError WriteFrameFaces(const PerFrameFaces& frame, ByteBuffer& blob);

// The reverse: the time is RationalTime::FromSeconds of the stored seconds
// (whole 100-nanosecond units, truncated). False, out untouched, for a blob
// shorter than its header, a negative face count, fewer bytes than the count
// needs, or stored seconds that give no valid time.
bool ReadFrameFaces(PerFrameFaces& out, const ByteBuffer& blob);

} // namespace MORV
