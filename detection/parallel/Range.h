#pragma once

#include <cstdint>

namespace MORVThreading {

// A range of i32 indices [begin, end) that the parallel reduce halves down to
// the grain.
struct Range {
    int32_t begin = 0;
    int32_t end = 0;   // exclusive
    int32_t grain = 1; // a range of this size or smaller is not split

    int32_t size() const { return end - begin; }
};

// Tag of a reduce body's split constructor: Body(Body& from, Split) makes a
// body with no results and the same context as from.
struct Split {};

} // namespace MORVThreading
