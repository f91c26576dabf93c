// The corner-sum kernels of the evaluators, in 32-bit wrap-around arithmetic.
//  - featureKernelTable: one row kernel per pattern id, the plain per-row
//    form of a record's corner sum (VqIntegralFeature::sum, the
//    single-window evaluator's, is a branch-free form of the same sum);
//  - the per-type feature step of the row evaluator: one feature over the
//    live windows of one or more rows (corner sum, weak classifier,
//    rejection), in a plain form (loops over the type's row patterns, the
//    rules written out with branches) and a specialised form (one function
//    per type id, the corner grid unrolled, the decision without branches
//    but for the rare marks of ties); both give the same scores, live
//    windows and marks.
#pragma once

#include <cstdint>
#include <cstring>

#include "detection/cascade/CornerPatterns.h"

namespace DetectionUtils {

// weight when fired, else +0, selected by a bit mask: a weak classifier
// fires at random, so a branch here would often be mispredicted.
inline float weightIf(bool fired, float weight)
{
    uint32_t bits;
    std::memcpy(&bits, &weight, sizeof bits);
    bits &= 0u - static_cast<uint32_t>(fired);
    float v;
    std::memcpy(&v, &bits, sizeof v);
    return v;
}

// c1 * start[0] + c2 * start[offsets[0]] + ... + cn * start[offsets[n - 2]].
using RowKernel = int32_t (*)(const int32_t* start, const int32_t* offsets);
extern const RowKernel featureKernelTable[kCornerPatternCount];

// The corner sum of one feature of type typeId at the sums element P, with
// the feature's offsets from P (rows * cols entries, row by row).
int32_t plainFeatureSum(int32_t typeId, const int32_t* P, const int32_t* offsets);

// Specialised form of the corner sum, indexed by type id.
using FeatureSumKernel = int32_t (*)(const int32_t* P, const int32_t* offsets);
extern const FeatureSumKernel kFeatureSumKernels[kFeatureTypeCount];

// A window's standard deviation and running score, side by side.
struct WindowScore {
    float sigma = 0.0f;
    float score = 0.0f;
};

// One feature of the row evaluator. The live windows are the ascending
// window indices live[0 .. count - 1]; window i starts at the sums element
// at[i] and has its sigma and running score in windows[i].
struct FeatureStep {
    const int32_t* const* at = nullptr;
    const int32_t* offsets = nullptr;   // rows * cols entries
    float alpha = 0.0f;
    float threshold = 0.0f;     // the weak classifier's, per unit of sigma
    float rejectBound = 0.0f;   // the cascade's rejection bound; none when not above 0
    // When set, ties[i] is set to 1 for a window whose corner sum as f32 is
    // neither above nor below threshold * sigma, or whose corner sum is
    // -2^31: there the record's flipped copy would not fire exactly where
    // the record does not.
    uint8_t* ties = nullptr;
};

// For each live window: when the corner sum as f32 exceeds threshold * sigma,
// score += alpha; otherwise, when rejectBound > 0 and rejectBound > score, the
// window is dropped. The windows left are written to the front of live, in order; the
// answer is their number. Marks ties as described above.
int32_t plainFeatureStep(int32_t typeId, const FeatureStep& feature, int32_t* live, int32_t count,
                         WindowScore* windows);

// Specialised form, indexed by type id.
using FeatureStepKernel = int32_t (*)(const FeatureStep& feature, int32_t* live, int32_t count,
                                      WindowScore* windows);
extern const FeatureStepKernel kFeatureStepKernels[kFeatureTypeCount];

} // namespace DetectionUtils
