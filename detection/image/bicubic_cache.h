// The cubic B-spline kernel tabulated over [-2, 2].
#pragma once

#include <cstddef>

#include "detection/image/function_cache.h"

namespace DetectionUtils {
double bicubicKernel(double x);
}

namespace boost {
namespace gil {

template <std::size_t N>
class bicubic_cache : public function_cache<double, double, N> {
public:
    // 1000 entries cover -2.0 to 1.996001 in steps of 0.004000001, so that an
    // argument of exactly 2.0 still falls on the last entry.
    bicubic_cache() : function_cache<double, double, N>(-2.0, 249.99993750001562) { this->fill(); }

    double f(double x) const override { return DetectionUtils::bicubicKernel(x); }
};

} // namespace gil
} // namespace boost
