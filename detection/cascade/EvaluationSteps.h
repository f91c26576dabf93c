// The row evaluator's walk over the records of one scale, planned when the
// scale is compiled. Every shortcut is proven from the records themselves and
// gives exactly the scores and live windows of evaluating every record:
//  - kTestOnly: records of weight 0 whose threshold no corner sum can exceed
//    (a threshold of at least 2^31 with every live window's sigma at least 1,
//    minStdDevSqrd >= 1) never fire and never change a score; only their
//    rejection tests remain, and over a run of them the score stays the same,
//    so one comparison with the highest bound decides.
//  - kMirror: a block of records that are, one for one, the copies of an
//    earlier run of records (the "stage") with the corner weights and the
//    threshold negated and no rejection test, separated from it only by
//    records of weight 0. A copy fires exactly where its original does not,
//    except where the original's value equals threshold * sigma (or is not
//    comparable) or its corner sum is -2^31 (whose negation wraps); such
//    windows are marked while the stage is evaluated and evaluate the block
//    record by record. Every other window leaves the block with its score at
//    the stage start plus the stage's weight sum. That sum is exact because
//    every weight is a non-negative multiple of a power of two 2^e and all
//    weights that can fire together (a record and its copy never both fire)
//    stay below 2^(e + 24): every partial score is an f32 without rounding,
//    whatever the order of the additions.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "detection/cascade/CompiledClassifierData.h"
#include "detection/cascade/VqIntegralFeature.h"

namespace DetectionUtils {

// The steps over records[0 .. n) with their rejection thresholds and type
// ids; the offsets of record j start at the sum of rows * cols of the types
// before it that are not in a kMirror step. Empty (every record one by one,
// each with offsets) when a type id is out of range.
std::vector<EvaluationStep> planEvaluationSteps(const std::vector<VqIntegralFeature>& records,
                                                const std::vector<float>& rejectT, const std::vector<int32_t>& types,
                                                size_t n, double minStdDevSqrd);

// copy is orig with negated corner weights and threshold, the same corners
// and the same weight.
bool isFlippedCopy(const VqIntegralFeature& copy, const VqIntegralFeature& orig);

// Every weight is a non-negative multiple of 2^e and the total of those not
// marked paired is below 2^(e + 24), for some e: with paired marking records
// that cannot fire together with another one of the same weight, every score
// the evaluator can reach is then an exact f32.
bool scoresAreExact(const std::vector<VqIntegralFeature>& records, size_t n, const std::vector<bool>& paired);

} // namespace DetectionUtils
