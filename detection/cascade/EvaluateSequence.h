// The row evaluator: scores up to kMaxSequenceWindows consecutive window
// positions of one row of one scale, or several such runs of a scale in one
// pass (EvaluateSegments).
#pragma once

#include <cstdint>
#include <vector>

#include "detection/base/DetectorID.h"
#include "detection/base/Geometry.h"
#include "detection/cascade/SearchContext.h"
#include "detection/cascade/VqRestrictedBounds.h"

namespace DetectionUtils {

class VqIntegralClassifier;

constexpr int32_t kMaxSequenceWindows = 899;
// The most indices one EvaluateSegments call gives out: one per window, and
// one left unused after each segment (so that no two segments' windows are
// neighbours).
constexpr int32_t kMaxSegmentIndices = 2048;
constexpr int32_t kSegmentArraySize = kMaxSegmentIndices;

struct EvaluateSequenceHit {
    float confidence = 0.0f;
    VqRestrictedBounds bounds;
    DetectorAPI::DetectorID detectorId = DetectorAPI::kMainDetector;
};

// Evaluates the windows at (position.x + i * step.x, position.y) for
// i = 0 .. count - 1 and appends the reported ones to output, left to right.
// count outside 1 .. kMaxSequenceWindows evaluates nothing. Throws
// "unrecognized feature type" for a type id above 29, "Dereferencing NULL"
// without compiled data or integral image.
void EvaluateSequence(const VqIntegralClassifier& classifier, const IntPoint& position, int32_t count,
                      const SearchContext& context, std::vector<EvaluateSequenceHit>& output);

// count windows of one row from position, context.step.x apart.
struct RowSegment {
    IntPoint position;
    int32_t count = 0;
};

// Evaluates the segments in one pass, with the hits of EvaluateSequence on
// each segment in turn (the neighbour rule stays within a segment). Each
// segment has 1 .. kMaxSequenceWindows windows, and the windows of all the
// segments plus one index per segment come to at most kMaxSegmentIndices
// (std::logic_error otherwise); a window outside the tables throws
// std::out_of_range before any is evaluated.
void EvaluateSegments(const VqIntegralClassifier& classifier, const RowSegment* segments, int32_t segmentCount,
                      const SearchContext& context, std::vector<EvaluateSequenceHit>& output);

} // namespace DetectionUtils
