// Numeric helpers of the detection engine. Every double-to-integer step and
// every wrap-around sum of the engine goes through these, so the rules live in
// one place:
//  - rounding is half away from zero (add 0.5, or subtract 0.5 from a negative
//    value, then truncate toward zero);
//  - a double that is NaN or whose truncation lies outside the i32 range
//    converts to INT32_MIN (the "integer indefinite" value of the x86
//    conversion instructions the engine's results were first produced with);
//    callers rely on it, for instance a zero divisor giving a step below 1;
//  - integral-image arithmetic wraps around in 32 bits, done in unsigned
//    arithmetic so that it is defined.
#pragma once

#include <cmath>
#include <cstdint>
#include <limits>

namespace DetectionUtils {

constexpr int32_t kInvalidInt32 = std::numeric_limits<int32_t>::min();

// Truncation toward zero; NaN and out-of-range values give INT32_MIN.
inline int32_t truncToInt32(double v)
{
    // The valid range of truncation is (-2^31 - 1, 2^31).
    if (!(v > -2147483649.0 && v < 2147483648.0))
        return kInvalidInt32;
    return static_cast<int32_t>(v);
}

// Rounding half away from zero; NaN and out-of-range values give INT32_MIN.
inline int32_t roundHalfAway(double v)
{
    return truncToInt32(v < 0.0 ? v - 0.5 : v + 0.5);
}

// Ceiling; NaN and out-of-range values give INT32_MIN.
inline int32_t ceilToInt32(double v)
{
    return truncToInt32(std::ceil(v));
}

// 32-bit wrap-around arithmetic.
inline int32_t wrapAdd(int32_t a, int32_t b)
{
    return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}

inline int32_t wrapSub(int32_t a, int32_t b)
{
    return static_cast<int32_t>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b));
}

inline int32_t wrapMul(int32_t a, int32_t b)
{
    return static_cast<int32_t>(static_cast<uint32_t>(a) * static_cast<uint32_t>(b));
}

} // namespace DetectionUtils
