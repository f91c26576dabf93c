// Specialised row kernels: one per feature type id, the corner grid and its
// coefficients known at compile time so that every corner sum is unrolled.
#include "detection/FeatureKernels.h"

namespace DetectionUtils {

namespace {

// Evaluates one feature type over the live windows of a row. Type is a template argument, so the
// grid size and loop bounds are fixed at compile time. Entries of values for skipped windows are
// left untouched.
template <int Type>
void typeRowKernel(const int32_t* P0, int32_t step, const int32_t* offsets, const int32_t* link,
                   int32_t count, int32_t* values)
{
    constexpr FeatureTypeInfo type = kFeatureTypeTable[Type];
    constexpr int N = type.rows * type.cols;
    int32_t coeff[N] = {};
    for (int r = 0; r < type.rows; ++r)
        for (int k = 0; k < type.cols; ++k)
            coeff[r * type.cols + k] = kCornerPatternTable[type.patterns[r]].coeffs[k];
    int32_t off[N];
    // values has the same element type as offsets, so the local copy keeps the offsets independent
    // of writes to values.
    for (int k = 0; k < N; ++k)
        off[k] = offsets[k];
    // With link[0] = 1 and link[1] = 3, windows 0 and 3 are visited. A link of 0 at a live window
    // would never advance.
    for (int32_t i = link[0] - 1; i < count; i += link[i + 1]) {
        const int32_t* P = P0 + static_cast<std::ptrdiff_t>(i) * step;
        // Unsigned accumulation makes overflow wrap modulo 2^32 instead of being undefined.
        uint32_t acc = 0;
#pragma GCC unroll 24
        for (int k = 0; k < N; ++k)
            acc += static_cast<uint32_t>(coeff[k]) * static_cast<uint32_t>(P[off[k]]);
        values[i] = static_cast<int32_t>(acc);
    }
}

} // namespace

const FeatureRowKernel kFeatureRowKernels[kFeatureTypeCount] = {
    typeRowKernel<0>,  typeRowKernel<1>,  typeRowKernel<2>,  typeRowKernel<3>,  typeRowKernel<4>,
    typeRowKernel<5>,  typeRowKernel<6>,  typeRowKernel<7>,  typeRowKernel<8>,  typeRowKernel<9>,
    typeRowKernel<10>, typeRowKernel<11>, typeRowKernel<12>, typeRowKernel<13>, typeRowKernel<14>,
    typeRowKernel<15>, typeRowKernel<16>, typeRowKernel<17>, typeRowKernel<18>, typeRowKernel<19>,
    typeRowKernel<20>, typeRowKernel<21>, typeRowKernel<22>, typeRowKernel<23>, typeRowKernel<24>,
    typeRowKernel<25>, typeRowKernel<26>, typeRowKernel<27>, typeRowKernel<28>, typeRowKernel<29>,
};

} // namespace DetectionUtils
