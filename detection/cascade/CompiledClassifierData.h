// The flat form of a classifier's compiled features for one integral-image
// stride and one scale, as the row evaluator reads it.
#pragma once

#include <cstdint>
#include <vector>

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

struct CompiledClassifierData {
    int32_t stride = 0;
    int32_t scaleIndex = -1;
    int32_t classifierIndex = -1;
    // The scale whose types and steps (which do not depend on the stride)
    // compileForImage has made in full for classifierIndex; -1: none.
    int32_t plannedScale = -1;
    std::vector<int32_t> types;    // type id per feature
    // Per feature, row by row, left to right: each corner's offset from the
    // window's top-left table element; the records of kMirror steps are left
    // out. Never shrinks; only the first entries are meaningful.
    std::vector<int32_t> offsets;
    // The walk over the records; empty: every record one after the other.
    std::vector<EvaluationStep> steps;
    // For the single-window evaluator (compileForSingleWindows), per record:
    // kEvaluated, kNeverFires (weight 0, cannot fire), the index o >= 0 of
    // the earlier record it is the flipped copy of (it fires exactly where
    // that one does not, unless that one tied), or sameAs(o) for an earlier
    // record o it equals field for field (it fires exactly where o fires);
    // empty: every record evaluated.
    static constexpr int32_t kEvaluated = -1;
    static constexpr int32_t kNeverFires = -2;
    static constexpr int32_t sameAs(int32_t o) { return -3 - o; }
    std::vector<int32_t> roles;

    // What the single-window evaluator reads of each record, in one small
    // entry (compileForSingleWindows, with roles; empty: it reads the
    // records). Its bound on what the records still to come can add needs
    // every weight finite and not negative (else the pending changes are 0
    // and remaining is empty). A copy whose role names an evaluated record is
    // that record's dependant: its outcome is known once that record is
    // scored (a flipped copy fires at most where it does not, a same copy
    // exactly where it does). While scoring, pending holds the weights the
    // dependants still to come can add given the outcomes so far: scoring
    // record j adds pendingIfFired or pendingIfNot of its entry to it (its
    // dependants' weights, rounded up, or minus a dependant's own weight).
    // remaining[k] (n + 1 entries) is the most records k.. can add beyond
    // pending: for each of them that is no dependant, its weight with its
    // same copies' or its flipped copies' weights, whichever is more.
    struct WindowRecord {
        float threshold = 0.0f;
        float alpha = 0.0f;
        int32_t role = kEvaluated;
        int16_t type = 0;
        int16_t corners = 0;   // its entries in offsets
        float pendingIfFired = 0.0f;
        float pendingIfNot = 0.0f;
    };
    std::vector<WindowRecord> windowRecords;
    std::vector<double> remaining;
    // The f32 score of records k.. started at s stays below
    // (s + pending + remaining[k]) * boundScale + boundSlack (rounding of at
    // most n additions and of the double sums).
    double boundScale = 0.0;
    double boundSlack = 0.0;
};

} // namespace DetectionUtils
