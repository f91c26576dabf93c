#pragma once

namespace MORVThreading {

// The segmenter policy of the parallel reduce: ranges are always halved,
// the left half being the smaller one for an odd size.
struct SimpleSegmenter {};

} // namespace MORVThreading
