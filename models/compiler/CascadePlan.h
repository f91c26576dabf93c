// The mapping of an OpenCV stump cascade onto the engine's single running
// score: the list of weak classifiers, in model order, with shape, bounds,
// parity, threshold, weight and rejection threshold, ready to become the
// model's feature descriptions.
//
// Stage k's stumps keep OpenCV's per-stage test inside the one score:
//  - each stump fires on one of its two leaves; the other leaf is a constant
//    of the stage, so stage k passes when the weights of the fired stumps add
//    up to U_k = stage threshold - sum of the constants;
//  - the rejection threshold of the j-th stump is B_k + U_k minus the weights
//    still to come in the stage (no test when that is not above B_k): the
//    engine drops a window only where a classifier did not fire, and there
//    that is exactly the stage's test;
//  - alignment: never-firing weight-0 classifiers carrying B_k + U_k follow
//    each stage, the last at an index of 1 modulo 4 and at least 5, where the
//    single-window evaluator makes its checks;
//  - reset: after every stage but the last its stumps again with the parity
//    flipped and no test; every window leaving the block has the same score
//    B_(k+1) = B_k + the stage's weight sum, so the next stage starts from a
//    known base as OpenCV's starts from 0;
//  - tail: after the last stage every stump once more without test, so that
//    the final score sums the evidence of all stages; or, with fitted tail
//    weights, every stump with its own weight (a negative weight as the
//    stump with the parity flipped, which fires exactly where the stump does
//    not: the weight's size becomes a constant of the score), so that the
//    final score is a constant plus any weighted sum of the stumps' outputs.
// Weights are multiples of a power-of-two quantum and thresholds are rounded
// up to one, with the quantum chosen so that every score stays below 2^24
// quanta: the f32 running score is then exact.
#pragma once

#include <cstddef>
#include <vector>

#include "detection/base/Geometry.h"
#include "models/compiler/OpenCvCascade.h"
#include "models/compiler/TailWeights.h"

namespace VexluneModels {

enum class PlanRole { Stump, Alignment, Reset, Tail };

struct PlannedFeature {
    float alpha = 0.0f;
    float threshold = 0.0f;
    int parity = 1;
    DetectionUtils::IntRect bounds;
    int shape = 0;
    float rejectT = 0.0f;
    PlanRole role = PlanRole::Stump;
    int stage = 0;
    int weak = 0;     // the weak classifier's index in the cascade's stage
};

struct PlannedStage {
    double bound = 0.0;        // U_k: the weight the stage's fired stumps must reach
    double base = 0.0;         // B_k: every surviving window's score at the stage start
    double weightSum = 0.0;    // sum of the stage's (quantised) weights
    float endBound = 0.0f;     // rejection threshold of the stage's alignment entries
    size_t stumps = 0;
};

struct CascadePlan {
    int width = 0;
    int height = 0;
    std::vector<PlannedFeature> features;
    std::vector<PlannedStage> stages;
    double quantum = 0.0;      // weights are multiples of it
    double lowestFinal = 0.0;  // lowest final score of a window that passed every stage
    double highestFinal = 0.0; // highest possible final score
    float largestRejectT = 0.0f;
    // The final score of a window that passed every stage is evidenceOffset
    // plus the sum of the weights of its fired stumps (the tail weights'
    // "evidence"; the last stage's own weights included).
    double evidenceOffset = 0.0;
    size_t stumps = 0;
    size_t resets = 0;
    size_t alignments = 0;
};

// Node threshold of the stump as the engine's threshold:
// sign * t * (W - 2)(H - 2) / the shape's area factor at scale 1.
double engineThreshold(double openCvThreshold, int sign, int windowWidth, int windowHeight, int areaFactor);

// Throws ModelCompileError for a weak classifier that is not a stump, a
// feature that is not expressible (with stage, classifier and feature named)
// or a cascade whose scores cannot be held exactly.
// tail: null for the plain tail (every stump once more), else one weight per
// stump, [stage][weak classifier] in the cascade's order: each stump's total
// weight in the final score (at the window's own position; at every further
// offset of tail->shifts the stump, moved by it, has the same weight, for
// the stages from tail->shiftedFrom on). A
// tail entry whose weight rounds to 0, or whose moved bounds would leave the
// window, is left out.
CascadePlan planCascade(const OpenCvCascade& cascade, const TailWeights* tail = nullptr);

} // namespace VexluneModels
