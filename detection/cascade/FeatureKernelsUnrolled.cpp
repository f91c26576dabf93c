// Specialised kernels: one per feature type id, the corner grid and its
// coefficients known at compile time so that every corner sum is unrolled,
// and the weak classifier and the rejection decided without branches (only
// the rare marks of ties branch).
#include "detection/cascade/FeatureKernels.h"

#include <cstddef>
#include <cstdint>

#include <xmmintrin.h>

namespace DetectionUtils {

namespace {

template <int Type>
struct TypeGrid {
    static constexpr int rows = kFeatureTypeTable[Type].rows;
    static constexpr int cols = kFeatureTypeTable[Type].cols;
    static constexpr int corners = rows * cols;
};

// off: the corner offsets, as int32_t (the compiled data) or as
// std::ptrdiff_t (widened once for a whole row pass).
template <int Type, class Offset>
inline int32_t typeSum(const int32_t* P, const Offset* off)
{
    constexpr FeatureTypeInfo type = kFeatureTypeTable[Type];
    uint32_t acc = 0;
#pragma GCC unroll 6
    for (int r = 0; r < type.rows; ++r) {
#pragma GCC unroll 6
        for (int k = 0; k < type.cols; ++k) {
            const uint32_t c = static_cast<uint32_t>(kCornerPatternTable[type.patterns[r]].coeffs[k]);
            acc += c * static_cast<uint32_t>(P[off[r * type.cols + k]]);
        }
    }
    return static_cast<int32_t>(acc);
}

template <int Type>
int32_t typeFeatureSum(const int32_t* P, const int32_t* offsets)
{
    return typeSum<Type>(P, offsets);
}

template <int Type, bool Reject, bool Ties>
int32_t typeStep(const FeatureStep& feature, int32_t* live, int32_t count, WindowScore* windows)
{
    constexpr int N = TypeGrid<Type>::corners;
    std::ptrdiff_t off[N];
    for (int k = 0; k < N; ++k)
        off[k] = feature.offsets[k];
    const int32_t* const* const at = feature.at;
    const float alpha = feature.alpha;
    const float threshold = feature.threshold;
    const float rejectBound = feature.rejectBound;
    uint8_t* const ties = feature.ties;
    // Single-lane SSE: the comparison gives the weight's mask directly; the
    // same f32 conversion, product, comparisons and sum as the plain form.
    const __m128 alpha1 = _mm_set_ss(alpha);
    const __m128 threshold1 = _mm_set_ss(threshold);
    const __m128 rejectBound1 = _mm_set_ss(rejectBound);
    std::ptrdiff_t kept = 0;
    for (int32_t k = 0; k < count; ++k) {
        const int32_t i = live[k];
        const int32_t value = typeSum<Type>(at[i], off);
        WindowScore& window = windows[i];
        const __m128 s = _mm_load_ss(&window.score);
        const __m128 v = _mm_cvtsi32_ss(_mm_setzero_ps(), value);
        const __m128 bound = _mm_mul_ss(threshold1, _mm_load_ss(&window.sigma));
        // bound < v, the lanes above the first +0 (those of bound).
        const __m128 fired = _mm_cmplt_ss(bound, v);
        if (Ties) {
            // Rare: a value equal to its bound (or not comparable), or -2^31.
            // (Neither above nor below: equal, or not comparable.)
            if (__builtin_expect(!__builtin_islessgreater(_mm_cvtss_f32(v), _mm_cvtss_f32(bound)), 0) ||
                __builtin_expect(value == INT32_MIN, 0))
                ties[i] = 1;
        }
        // A score is never -0 (it starts at +0 and only has weights added),
        // so adding +0 leaves it exactly as it is.
        _mm_store_ss(&window.score, _mm_add_ss(s, _mm_and_ps(fired, alpha1)));
        if (Reject) {
            live[kept] = i;
            kept += _mm_movemask_ps(_mm_or_ps(fired, _mm_cmpnlt_ss(s, rejectBound1)));   // 0 or 1
        }
    }
    return Reject ? static_cast<int32_t>(kept) : count;
}

template <int Type>
int32_t typeFeatureStep(const FeatureStep& feature, int32_t* live, int32_t count, WindowScore* windows)
{
    if (feature.ties)
        return feature.rejectBound > 0.0f ? typeStep<Type, true, true>(feature, live, count, windows)
                                  : typeStep<Type, false, true>(feature, live, count, windows);
    if (feature.rejectBound > 0.0f)
        return typeStep<Type, true, false>(feature, live, count, windows);
    return typeStep<Type, false, false>(feature, live, count, windows);
}

} // namespace

const FeatureSumKernel kFeatureSumKernels[kFeatureTypeCount] = {
    typeFeatureSum<0>,  typeFeatureSum<1>,  typeFeatureSum<2>,  typeFeatureSum<3>,  typeFeatureSum<4>,
    typeFeatureSum<5>,  typeFeatureSum<6>,  typeFeatureSum<7>,  typeFeatureSum<8>,  typeFeatureSum<9>,
    typeFeatureSum<10>, typeFeatureSum<11>, typeFeatureSum<12>, typeFeatureSum<13>, typeFeatureSum<14>,
    typeFeatureSum<15>, typeFeatureSum<16>, typeFeatureSum<17>, typeFeatureSum<18>, typeFeatureSum<19>,
    typeFeatureSum<20>, typeFeatureSum<21>, typeFeatureSum<22>, typeFeatureSum<23>, typeFeatureSum<24>,
    typeFeatureSum<25>, typeFeatureSum<26>, typeFeatureSum<27>, typeFeatureSum<28>, typeFeatureSum<29>,
};

const FeatureStepKernel kFeatureStepKernels[kFeatureTypeCount] = {
    typeFeatureStep<0>,  typeFeatureStep<1>,  typeFeatureStep<2>,  typeFeatureStep<3>,  typeFeatureStep<4>,
    typeFeatureStep<5>,  typeFeatureStep<6>,  typeFeatureStep<7>,  typeFeatureStep<8>,  typeFeatureStep<9>,
    typeFeatureStep<10>, typeFeatureStep<11>, typeFeatureStep<12>, typeFeatureStep<13>, typeFeatureStep<14>,
    typeFeatureStep<15>, typeFeatureStep<16>, typeFeatureStep<17>, typeFeatureStep<18>, typeFeatureStep<19>,
    typeFeatureStep<20>, typeFeatureStep<21>, typeFeatureStep<22>, typeFeatureStep<23>, typeFeatureStep<24>,
    typeFeatureStep<25>, typeFeatureStep<26>, typeFeatureStep<27>, typeFeatureStep<28>, typeFeatureStep<29>,
};

} // namespace DetectionUtils
