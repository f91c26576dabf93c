// A test-side evaluator of an OpenCV stump cascade by OpenCV's own rules, on
// the summed-area tables of one grey image (sums in 32-bit wrap-around
// integers, squares in doubles, both (w + 1) wide), at the cascade's own
// window size (scale 1):
//  - normalisation nf = sqrt(An * sqsum - sum^2) over the inner window
//    (1, 1, W - 2, H - 2), An its area; windows with nf not above 0 or with
//    An / nf >= 0.1 (inner standard deviation not above 10) are rejected;
//  - a node goes right when (sum of weight * rectangle sum) / nf >= its
//    threshold, in single precision; stage sums in double, passing when not
//    below the stage threshold minus 1e-5.
// The full-window variant takes the standard deviation over the whole
// window (as the engine does) with the same An, and skips windows whose
// variance is below 100 instead.
#pragma once

#include <cstdint>

#include "models/compiler/OpenCvCascade.h"

namespace VexluneModelsTest {

struct IntegralTables {
    const int32_t* sums = nullptr;
    const double* squares = nullptr;
    int stride = 0;  // w + 1
};

enum class SigmaWindow { Inner, Full };

bool openCvAccepts(const VexluneModels::OpenCvCascade& cascade, const IntegralTables& tables, int x, int y,
                   SigmaWindow sigmaWindow);

} // namespace VexluneModelsTest
