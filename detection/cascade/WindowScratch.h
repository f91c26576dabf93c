// The working memory of the single-window evaluator (EvaluateWindow.cpp):
// the outcome of each record scored in a window, which the roles of later
// records read. Owned by whoever scores the windows and reused across them,
// so the evaluator allocates only when a classifier has more records than any
// scored with it before; one scratch serves one thread at a time.
#pragma once

#include <cstdint>
#include <vector>

namespace DetectionUtils {

struct WindowScratch {
    std::vector<uint8_t> outcomes;   // per record scored: 1 fired, 2 tied
};

} // namespace DetectionUtils
