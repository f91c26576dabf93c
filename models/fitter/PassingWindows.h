// The windows of a photo that pass every stage of a compiled cascade, with
// the output of every stump there: the samples the tail weights are fitted
// on. The scan is the window search's (fixed sampling: the model's scales
// and steps, positions from the top-left corner), evaluated with the
// engine's own compiled features and the row evaluator's rules (its
// single-precision window statistics, rejection only where a stump did not
// fire).
#pragma once

#include <cstdint>
#include <vector>

#include "detection/cascade/CSamplingFn.h"
#include "detection/cascade/VqIntegralClassifier.h"
#include "detection/image/VqIntegralImage.h"
#include "models/compiler/CascadePlan.h"

namespace VexluneModels {

struct PassingWindow {
    int x = 0, y = 0, width = 0, height = 0;  // the window in the photo
    std::vector<uint8_t> fired;               // per stump, see StumpIndex
};

// The position of each stump in PassingWindow::fired: stages in order, the
// weak classifiers of a stage in the cascade file's order.
class StumpIndex {
public:
    explicit StumpIndex(const CascadePlan& plan);
    size_t size() const { return count_; }
    size_t of(int stage, int weak) const { return first_[static_cast<size_t>(stage)] + static_cast<size_t>(weak); }
    size_t stageOf(size_t index) const;
    size_t stageSize(size_t stage) const;
    size_t stages() const { return first_.size(); }

private:
    std::vector<size_t> first_;
    size_t count_ = 0;
};

// classifier: the plan's classifier (plain tail) with its features compiled
// at every scale; sampling: the model's sampling function. The tail entries
// are not evaluated: the stumps' outputs are read where the stages test them.
std::vector<PassingWindow> passingWindows(const DetectionUtils::VqIntegralClassifier& classifier,
                                          const CascadePlan& plan, const StumpIndex& index,
                                          const DetectionUtils::CSamplingFn& sampling,
                                          const DetectionUtils::VqIntegralImage& image, int imageWidth,
                                          int imageHeight);

} // namespace VexluneModels
