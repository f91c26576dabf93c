// The hits a report level is chosen on: every hit of a model compiled to
// report every grouped hit (objectT 0), on each photo of a label file handed
// over as the single-image request's image loader hands it (the picture's
// blue byte in the red channel, as vexlune-detect --loader-view), with the
// final score of each hit of the swept classifier recovered from its
// confidence: score = level + divisor * logit(confidence), the classifier's
// level in the model being the given one. The hits of the model's other
// classifiers are kept when above their own level (confidence above 0.5).
// Photos are searched one after the other in the label file's order, each
// search spread over the pool: the hits do not depend on the threads.
#pragma once

#include <string>
#include <vector>

#include "models/fitter/LevelRule.h"

namespace VexluneModels {

struct LevelHitsSource {
    std::string model;
    std::string labels;
    std::string photos;       // the folder the label file's names are in
    bool second = false;      // sweep the second classifier (and its mirror), else the main one
    double level = 0.0;       // the swept classifier's level in the model
};

// false with a message (a label file, photo or model that cannot be read).
bool measureLevelHits(const LevelHitsSource& source, std::vector<PhotoHits>& photos, std::string& error);

} // namespace VexluneModels
