// The tail weights of a cascade (the final score of a window that passed
// every stage), as vexlune-score-fit writes them.
//
// plain: no fit and no photos, the stumps' own weights (the last stage's
// twice, as the plain tail adds them to the stage's own); the level is the
// given one or, without it, one within the range of the final scores; the
// divisor the slope; with shifts the tail repeats them at the window moved by
// each offset (from stage shiftedFrom on).
//
// stump or stage: logistic regression with an L2 penalty over the outputs of
// the stumps (stump) or over the stages' sums of their fired weights (stage),
// on the samples of WindowSamples.h. Each labelled face's positives share a
// weight of 1; the negatives share negativeShare times the positives' total
// weight. The weights written are the logistic weights times gain (score
// units per unit of logit); the level is the sum of fired weights where the
// logit is levelLogit (or the given level), the slope divisor gain * slope.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "models/compiler/TailWeights.h"

namespace VexluneModels {

struct TailFitSettings {
    std::string cascades = "/usr/share/opencv4/haarcascades";
    std::string cascade;
    std::vector<std::pair<std::string, std::string>> sets;  // label file, photo folder
    std::string features = "stump";                         // stump, stage or plain
    double penalty = 1.0;
    double step = 2.0;
    double positiveIou = 0.45;
    double negativeIou = 0.2;
    double negativeShare = 1.0;
    double gain = 32.0;
    double levelLogit = 0.0;
    double slope = 1.0;
    int threads = 8;
    std::string shifts;  // "DX,DY ..."
    size_t shiftedFrom = 0;
    bool hasLevel = false;
    double level = 0.0;  // on the weighted sum of the fired stumps
};

// The tail, and the lines that tell how it was made (after the command line
// in the file's comment). Throws ModelCompileError.
TailWeights fitTail(const TailFitSettings& settings, std::vector<std::string>& comment);

} // namespace VexluneModels
