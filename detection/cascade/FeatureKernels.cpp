// Plain forms of the corner-sum kernels: loops over the pattern table.
#include "detection/cascade/FeatureKernels.h"

#include <cstdint>

#include "detection/base/EngineMath.h"

namespace DetectionUtils {

namespace {

// Products and sums run in uint32_t, which wraps modulo 2^32 where signed overflow would be
// undefined. A coefficient of -1 becomes 2^32 - 1; times 5 it wraps to 2^32 - 5, which the final
// cast turns into -5.
template <int Pattern>
int32_t rowKernel(const int32_t* start, const int32_t* offsets)
{
    constexpr CornerPattern pat = kCornerPatternTable[Pattern];
    uint32_t acc = static_cast<uint32_t>(pat.coeffs[0]) * static_cast<uint32_t>(start[0]);
    for (int k = 1; k < pat.count; ++k)
        acc += static_cast<uint32_t>(pat.coeffs[k]) * static_cast<uint32_t>(start[offsets[k - 1]]);
    return static_cast<int32_t>(acc);
}

} // namespace

const RowKernel featureKernelTable[kCornerPatternCount] = {
    rowKernel<0>,  rowKernel<1>,  rowKernel<2>,  rowKernel<3>,  rowKernel<4>,  rowKernel<5>,
    rowKernel<6>,  rowKernel<7>,  rowKernel<8>,  rowKernel<9>,  rowKernel<10>, rowKernel<11>,
    rowKernel<12>, rowKernel<13>, rowKernel<14>, rowKernel<15>, rowKernel<16>, rowKernel<17>,
    rowKernel<18>, rowKernel<19>, rowKernel<20>, rowKernel<21>,
};

// Each corner has its own offset from P, the first of a row included, unlike in rowKernel. typeId
// is used unchecked as a table index.
int32_t plainFeatureSum(int32_t typeId, const int32_t* P, const int32_t* offsets)
{
    const FeatureTypeInfo& type = kFeatureTypeTable[typeId];
    uint32_t acc = 0;
    for (int32_t r = 0; r < type.rows; ++r) {
        const CornerPattern& pat = kCornerPatternTable[type.patterns[r]];
        for (int32_t k = 0; k < type.cols; ++k)
            acc += static_cast<uint32_t>(pat.coeffs[k]) * static_cast<uint32_t>(P[offsets[r * type.cols + k]]);
    }
    return static_cast<int32_t>(acc);
}

int32_t plainFeatureStep(int32_t typeId, const FeatureStep& feature, int32_t* live, int32_t count,
                         WindowScore* windows)
{
    int32_t kept = 0;
    for (int32_t k = 0; k < count; ++k) {
        const int32_t i = live[k];
        const int32_t value =
            plainFeatureSum(typeId, feature.at[i], feature.offsets);
        // Sums beyond 2^24 may round here, 16777217 becoming 16777216; the specialised form has to
        // round alike for both to agree.
        const float v = static_cast<float>(value);
        const float bound = feature.threshold * windows[i].sigma;
        if (feature.ties && ((!(v > bound) && !(v < bound)) || value == INT32_MIN))
            feature.ties[i] = 1;
        // A window that fires is not dropped at this record. Otherwise, with a bound of 2.0, a
        // score of 2.0 stays and 1.5 goes.
        if (v > bound) {
            windows[i].score += feature.alpha;
        } else if (feature.rejectBound > 0.0f && feature.rejectBound > windows[i].score) {
            continue;   // dropped
        }
        // kept never passes k, so compacting in place overwrites only entries already read.
        live[kept++] = i;
    }
    return kept;
}

} // namespace DetectionUtils
