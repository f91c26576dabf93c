// The operating point of a model and its filter on labelled photos: for
// every report level of a grid (the detector's confidence, objectT) and every
// filter threshold, the faces found and the false hits of the single-image
// request's answers (RequestHits), counted as vexlune-eval counts them
// (intersection over union at least 0.3, greedy, best overlap first, profile
// faces may-find); the curve of faces found against false hits with and
// without the filter, and the pair chosen on it.
#pragma once

#include <string>
#include <vector>

#include "FaceLabels.h"
#include "models/filter/RequestHits.h"

namespace VexluneFilter {

// One photo's requests at each level of the grid (in the grid's order).
struct LabelledRequests {
    std::vector<VexluneBench::FaceBox> faces;
    std::vector<RequestHits> perLevel;
};

// A run of filter thresholds with the same counts at one level: every
// threshold from below (a filter score, or -infinity: the filter rejects
// nothing) to above (the next score, or +infinity), above excluded.
struct OperatingRange {
    double objectT = 0.0;
    bool filter = true;
    double below = 0.0;
    double above = 0.0;
    int found = 0;
    int falses = 0;
    int profiles = 0;

    // The threshold written for the range: the number with the fewest
    // decimals inside it; 1 below the first score when it starts at
    // -infinity.
    double threshold() const;
    double margin() const { return above - below; }
};

// At the level of index k of the grid: without the filter (filter false,
// one range), then the filter's ranges from the lowest threshold up.
std::vector<OperatingRange> operatingRanges(const std::vector<LabelledRequests>& photos, std::size_t k,
                                            double objectT);

// The most faces found with false hits at most found / ratio; on a tie the
// fewer false hits, then the wider margin, then the higher level. Only
// ranges with the filter are chosen; false when none qualifies.
bool chooseOperatingPoint(const std::vector<OperatingRange>& ranges, int ratio, OperatingRange& chosen);

// The ranges that no other range of the same level and kind beats (as many
// faces or more with fewer false hits, or more faces with as few): the curve.
std::vector<OperatingRange> curveOf(const std::vector<OperatingRange>& ranges);

} // namespace VexluneFilter
