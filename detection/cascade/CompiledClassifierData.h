// The row evaluator's form of a classifier's compiled features for one
// integral-image stride and one scale (compileForImage): the offsets and the
// planned walk over the records.
#pragma once

#include <cstdint>
#include <vector>

#include "detection/cascade/CompiledOffsets.h"

namespace DetectionUtils {

// One step of the row evaluator's walk over the records [begin, end) of a
// scale (see EvaluationSteps.h for what each kind may stand for).
struct EvaluationStep {
    enum Kind : int32_t {
        kEvaluate,   // every record over the live windows, one after the other
        kTestOnly,   // weight-0 records that cannot fire: only their rejection tests
        kMirror,     // the flipped copies of the records from mirrorOf on: a known result
    };
    int32_t kind = kEvaluate;
    int32_t begin = 0;
    int32_t end = 0;
    // The entry of offsets that belongs to record begin; for kMirror that of
    // record mirrorOf: a mirror block's records have no offsets of their own
    // (they are those of the records they mirror).
    int32_t offsetBegin = 0;
    int32_t mirrorOf = 0;      // kMirror: the first record of the mirrored run
    // kEvaluate: the scores of the live windows are kept before the first
    // record (a later kMirror step starts from them), and the windows where
    // a record neither fires nor clearly fails are marked.
    bool stageStart = false;
    bool watchTies = false;
    float weightSum = 0.0f;    // kMirror: the weights of its records, exactly
};

// The offsets leave out the records of kMirror steps; they never shrink, and
// only the first entries are meaningful.
struct CompiledClassifierData : CompiledOffsets {
    int32_t classifierIndex = -1;  // the classifier of the search it is compiled for
    // The scale whose types and steps (which do not depend on the stride)
    // compileForImage has made in full for classifierIndex; -1: none.
    int32_t plannedScale = -1;
    // The walk over the records; empty: every record one after the other.
    std::vector<EvaluationStep> steps;
};

} // namespace DetectionUtils
