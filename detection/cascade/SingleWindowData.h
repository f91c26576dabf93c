// The single-window evaluator's form of a classifier's compiled features for
// one integral-image stride and one scale (compileForSingleWindows): the
// offsets of every record, what the evaluator may take instead of scoring a
// record (its role), one small entry per record, and the bound of
// evaluateAbove's early exit.
#pragma once

#include <cstdint>
#include <vector>

#include "detection/cascade/CompiledOffsets.h"

namespace DetectionUtils {

// What the single-window evaluator does with a record.
struct RecordRole {
    enum Kind : uint8_t {
        kEvaluated,     // its corner sum is compared with its threshold
        kNeverFires,    // weight 0 and a threshold no sum exceeds: adds +0, nothing scored
        kFlippedCopy,   // the flipped copy of the earlier record `of`: fires exactly
                        // where that one does not, unless that one tied
        kSameAs,        // equal field for field to the earlier record `of`: fires
                        // exactly where that one fires
    };
    Kind kind = kEvaluated;
    int32_t of = -1;    // kFlippedCopy, kSameAs: the record it follows
};

// A copy whose role names an evaluated record is that record's dependant:
// its outcome is known once that record is scored (a flipped copy fires at
// most where it does not, a same copy exactly where it does). While scoring,
// pending holds the weights the dependants still to come can add given the
// outcomes so far: scoring record j adds pendingIfFired or pendingIfNot of
// its entry to it (its dependants' weights, rounded up, or minus a
// dependant's own weight).
struct WindowRecord {
    float threshold = 0.0f;
    float alpha = 0.0f;
    float pendingIfFired = 0.0f;
    float pendingIfNot = 0.0f;
    int32_t of = -1;                                 // the role's record
    int16_t corners = 0;                             // its entries in offsets
    uint8_t type = 0;
    RecordRole::Kind role = RecordRole::kEvaluated;
};

struct SingleWindowData : CompiledOffsets {
    // Per record; empty: every record evaluated.
    std::vector<RecordRole> roles;
    // What the evaluator reads of each record, with the roles (empty: it
    // reads the records). The bound on what the records still to come can
    // add needs every weight finite and not negative (else the pending
    // changes are 0 and remaining is empty).
    std::vector<WindowRecord> windowRecords;
    // remaining[k] (n + 1 entries) is the most records k.. can add beyond
    // pending: for each of them that is no dependant, its weight with its
    // same copies' or its flipped copies' weights, whichever is more.
    std::vector<double> remaining;
    // The f32 score of records k.. started at s stays below
    // (s + pending + remaining[k]) * boundScale + boundSlack (rounding of at
    // most n additions and of the double sums); 0: no bound.
    double boundScale = 0.0;
    double boundSlack = 0.0;
};

} // namespace DetectionUtils
