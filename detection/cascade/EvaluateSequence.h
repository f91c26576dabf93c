// The row evaluator: scores up to kMaxSequenceWindows consecutive window
// positions of one row of one scale.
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
constexpr int32_t kSequenceArraySize = 912;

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

} // namespace DetectionUtils
