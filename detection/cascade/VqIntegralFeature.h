// A compiled Haar feature at one scale: the grid of integral-image corners it
// touches and a row pattern per corner row. The 88-byte layout is stored
// verbatim in model files.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "detection/base/Geometry.h"
#include "detection/cascade/CScale.h"
#include "detection/cascade/CornerPatterns.h"
#include "detection/cascade/FeatureKernels.h"

namespace DetectionUtils {

struct VqIntegralFeature {
    int32_t x0 = 0;              // first corner column, from the window's left edge
    float alpha = 0.0f;
    float threshold = 0.0f;      // parity * threshold * area factor
    int32_t rows = 0;            // corner rows, 2 to 6
    int32_t cols = 0;            // corner columns, 2 to 6
    int32_t colOffsets[5] = {};  // x of corner columns 1 .. cols-1 minus x0
    int32_t rowY[6] = {};        // y of each corner row from the window's top edge
    int32_t rowPattern[6] = {};  // index into kCornerPatternTable per row

    // Compiles one description at one scale. Consistency failures are
    // reported through debugStop and compilation goes on.
    void compile(float alpha, float threshold, const IntRect& bounds, int32_t shape,
                 int32_t parity, const CScale& scale, const IntPoint& winSize);

    // Left-right mirror in a window of width windowWidth pixels at this scale.
    void mirror(int32_t windowWidth);

    // The type id of the corner grid; throws "unrecognized feature id".
    int32_t typeId() const;

    // Writes the corner offsets for the stride into offsets from position
    // on (growing it when short); answers the next free position.
    int32_t appendOffsets(int32_t stride, std::vector<int32_t>& offsets, int32_t position) const;

    // The corner sum at a window (the sums element at its top-left corner).
    int32_t sum(const int32_t* windowStart, int32_t stride) const;

    // alpha when float(sum) > threshold * sigma, else 0.
    float classify(const int32_t* windowStart, int32_t stride, float sigma) const;
};

static_assert(sizeof(VqIntegralFeature) == 88, "VqIntegralFeature is a file format");

// Inline: the single-window evaluator calls these once per feature.
inline int32_t VqIntegralFeature::sum(const int32_t* windowStart, int32_t stride) const
{
    // Every row of the grid has cols corners: its pattern's coefficients
    // times the elements at x0 + the column offsets. Written for six corners
    // with the offsets beyond cols held at 0 and the pattern table's unused
    // coefficients 0, so that no row needs a call or a branch of its own; the
    // 32-bit wrap-around sum is the same as that of the row kernels.
    const int32_t n = rows < 0 ? 0 : (rows > 6 ? 6 : rows);
    int32_t o[kMaxCornersPerRow] = {};
    for (int32_t k = 1; k < kMaxCornersPerRow; ++k)
        o[k] = k < cols ? colOffsets[k - 1] : 0;
    const int32_t* origin = windowStart + x0;
    uint32_t acc = 0;
    for (int32_t r = 0; r < n; ++r) {
        const int32_t* row = origin + static_cast<std::ptrdiff_t>(rowY[r]) * stride;
        const int32_t* c = kCornerPatternTable[rowPattern[r]].coeffs;
        acc += static_cast<uint32_t>(c[0]) * static_cast<uint32_t>(row[o[0]]) +
               static_cast<uint32_t>(c[1]) * static_cast<uint32_t>(row[o[1]]) +
               static_cast<uint32_t>(c[2]) * static_cast<uint32_t>(row[o[2]]) +
               static_cast<uint32_t>(c[3]) * static_cast<uint32_t>(row[o[3]]) +
               static_cast<uint32_t>(c[4]) * static_cast<uint32_t>(row[o[4]]) +
               static_cast<uint32_t>(c[5]) * static_cast<uint32_t>(row[o[5]]);
    }
    return static_cast<int32_t>(acc);
}

inline float VqIntegralFeature::classify(const int32_t* windowStart, int32_t stride, float sigma) const
{
    return weightIf(static_cast<float>(sum(windowStart, stride)) > threshold * sigma, alpha);
}

} // namespace DetectionUtils
