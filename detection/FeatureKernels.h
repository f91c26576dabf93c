// The corner-sum kernels of the evaluators, in 32-bit wrap-around arithmetic.
//  - featureKernelTable: one row kernel per pattern id, used by the
//    single-window evaluator;
//  - the per-type row kernels of the row evaluator, in a plain form (a loop
//    over the type's row patterns) and a specialised form (unrolled per type
//    id); both give the same values.
#pragma once

#include <cstdint>

#include "detection/CornerPatterns.h"

namespace DetectionUtils {

// c1 * start[0] + c2 * start[offsets[0]] + ... + cn * start[offsets[n - 2]].
using RowKernel = int32_t (*)(const int32_t* start, const int32_t* offsets);
extern const RowKernel featureKernelTable[kCornerPatternCount];

// The corner sum of one feature of type typeId at the sums element P, with
// the feature's offsets from P (rows * cols entries, row by row).
int32_t plainFeatureSum(int32_t typeId, const int32_t* P, const int32_t* offsets);

// Computes values[i] = the feature's corner sum at P0 + i * step for every
// live window i of a row: the first live window is link[0] - 1, the one after
// a live window i is i + link[i + 1], and a value of count or more ends.
using FeatureRowKernel = void (*)(const int32_t* P0, int32_t step, const int32_t* offsets,
                                  const int32_t* link, int32_t count, int32_t* values);

// Plain form, any type id below kFeatureTypeCount.
void plainFeatureRow(int32_t typeId, const int32_t* P0, int32_t step, const int32_t* offsets,
                     const int32_t* link, int32_t count, int32_t* values);

// Specialised form, indexed by type id.
extern const FeatureRowKernel kFeatureRowKernels[kFeatureTypeCount];

} // namespace DetectionUtils
