// The floating-point environment the module computes in, set for the length
// of a scope and then given back as it was.
//
// Scores are sums of f32 and f64 terms whose exactness (and so the agreement
// of the row search, the single-window evaluation and every thread count)
// holds under round to nearest with denormals kept. A host may run with
// denormals flushed or read as zero, or another rounding mode, and the pool's
// threads do not share the caller's control register: every entry point the
// host calls and every task the pool runs computes inside this scope.
#pragma once

#include <xmmintrin.h>

namespace MORVThreading {

class FloatingPointScope {
public:
    // Round to nearest, no flush to zero, no denormals read as zero, every
    // exception masked, no exception flag set: the processor's reset state.
    static constexpr unsigned int kKnownState = 0x1F80u;

    FloatingPointScope() : mSaved(_mm_getcsr()) { _mm_setcsr(kKnownState); }
    ~FloatingPointScope() { _mm_setcsr(mSaved); }
    FloatingPointScope(const FloatingPointScope&) = delete;
    FloatingPointScope& operator=(const FloatingPointScope&) = delete;

private:
    unsigned int mSaved;
};

} // namespace MORVThreading
