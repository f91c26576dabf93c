// The single-window evaluator: one window of one classifier scored record by
// record, from the records or from the compiled data of
// compileForSingleWindows, with the early exit of evaluateAbove. The
// refinement's searches score their windows this way; the row evaluator
// (EvaluateSequence.h) scores runs of windows of a row. The working memory
// of a window's scoring is the caller's (WindowScratch.h).
//
// VqIntegralClassifier::evaluate and evaluateAbove are declared with the
// class and defined in EvaluateWindow.cpp, beside the scoring template they
// share and the bound evaluateAbove stops at. Uses the records, the corner-sum
// kernels (FeatureKernels.h) and the integral image; nothing of the search.
#pragma once

#include "detection/cascade/VqIntegralClassifier.h"
#include "detection/cascade/VqRestrictedBounds.h"
#include "detection/image/VqIntegralImage.h"

namespace DetectionUtils {

// The variance of one window as the single-window evaluator computes it
// (double-precision mean, 0 when not above 0).
double windowVariance(const VqIntegralImage& image, const VqRestrictedBounds& bounds);

} // namespace DetectionUtils
