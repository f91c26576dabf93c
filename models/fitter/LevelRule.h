// The rule that chooses a classifier's report level on labelled photos:
// the level with the most faces found less false hits, the wider gap between
// the hits just above and just below it on a tie, in the middle of that gap,
// written with as few decimals as keep it inside the gap (at most one after
// the point when that is inside).
//
// A hit counts as a face when it is matched to a labelled face of its photo
// (intersection over union at least 0.3, greedily, best overlap first, as
// vexlune-eval counts), otherwise as a false hit (a second hit on a face
// too). The level is swept over the scores of one classifier's hits; the
// hits of a model's other classifiers (kept) count at every level.
#pragma once

#include <string>
#include <vector>

#include "FaceLabels.h"

namespace VexluneModels {

struct ScoredHit {
    VexluneBench::FaceBox box;
    double score = 0.0;  // the final score, in the units of the level
};

struct PhotoHits {
    std::vector<VexluneBench::FaceBox> faces;  // labelled
    std::vector<ScoredHit> swept;              // reported above a level at their score
    std::vector<VexluneBench::FaceBox> kept;   // reported at every level
};

struct LevelChoice {
    double level = 0.0;
    double below = 0.0;  // the highest score under the level
    double above = 0.0;  // the lowest score over it
    int faces = 0;       // found at the level
    int falses = 0;      // false hits at the level
    int labelled = 0;    // labelled faces of the photos
};

// false with a message when the swept hits have fewer than two scores (no gap
// with hits on both sides).
bool chooseLevel(const std::vector<PhotoHits>& photos, LevelChoice& choice, std::string& error);

// The number inside (below, above) nearest to their middle with the fewest
// decimals, trying whole numbers of tenths first, then hundredths and so on
// (down to 10^-9, else the middle itself).
double roundedInside(double below, double above);

} // namespace VexluneModels
