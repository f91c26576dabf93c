// The samples the tail weights are fitted on: every window of the model's
// scan that passes all stages, on each labelled photo seen in two greys (the
// luminance of the true colours, and that of the picture's blue, green and
// red bytes taken as red, green and blue, as the module's image loader hands
// photos over; one for a grey photo) and mirrored. A window whose
// intersection over union with a labelled face is at least positiveIou is a
// positive, one below negativeIou with every labelled face a negative, the
// others are left out. Photos are searched on several threads; each photo's
// samples are kept in a slot of its own, so the samples and their order do
// not depend on the threads.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "FaceLabels.h"
#include "detection/cascade/CSamplingFn.h"
#include "detection/cascade/VqIntegralClassifier.h"
#include "models/compiler/CascadePlan.h"
#include "models/fitter/PassingWindows.h"

namespace VexluneModels {

struct LabelledFitPhoto {
    std::string name;
    std::string path;
    std::vector<VexluneBench::FaceBox> faces;
};

struct WindowSample {
    std::vector<uint8_t> fired;
    int face = -1;  // a number per labelled face and view (four a face) for a positive, -1 a negative
};

// The photos of the (label file, photo folder) pairs, each label file's in
// name order. Throws ModelCompileError for a label file that cannot be read.
std::vector<LabelledFitPhoto> readFitPhotos(const std::vector<std::pair<std::string, std::string>>& sets);

struct WindowScan {
    const DetectionUtils::VqIntegralClassifier* classifier = nullptr;  // the plan's, compiled at every scale
    const CascadePlan* plan = nullptr;
    const StumpIndex* index = nullptr;
    const DetectionUtils::CSamplingFn* sampling = nullptr;
    double positiveIou = 0.45;
    double negativeIou = 0.2;
};

// The samples of every photo, one vector per photo in order. Throws
// ModelCompileError for a photo that cannot be read.
std::vector<std::vector<WindowSample>> collectWindowSamples(const std::vector<LabelledFitPhoto>& photos,
                                                            const WindowScan& scan, int threads);

} // namespace VexluneModels
