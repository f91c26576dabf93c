// The fit of the false-positive filter on labelled hits: the rows of the
// linear model (each hit and its mirror image), the five folds that give
// every hit a score from a fit that did not see its face or photo, the choice
// of C and threshold from those held-out scores, and the final fit on all rows.
//
// A hit with an intersection over union of at least 0.3 with a labelled face
// is a face (of a profile face only for a model that finds side views), one
// under 0.1 with every labelled face a false hit; the rest are left out. Features: (2 x confidence, the descriptor, a constant 4); the
// filter file's last weight is the constant's weight times 4.
#pragma once

#include <cstdint>
#include <vector>

#include <boost/gil.hpp>

#include "models/filter/LinearSvm.h"
#include "models/filter/ThumbnailCollector.h"

namespace VexluneFilter {

constexpr int kFilterFolds = 5;

struct FilterRows {
    SampleMatrix data;
    std::vector<int32_t> sample;  // the hit of each row, -1 for a mirrored row
    std::vector<int32_t> fold;    // faces by person, false hits by photo
    int faces = 0;
    int falses = 0;
    int leftOut = 0;
    int facesAboveLevel = 0;      // confidence above 0.5: above the model's own level
    int falsesAboveLevel = 0;
};

// The rows of the labelled hits (overlap and face filled in), in their order.
// A hit on a profile face is a face with profileFaces (a model that finds
// side views), else left out.
FilterRows filterRows(const std::vector<FilterSample>& samples, bool profileFaces);

struct FoldChoice {
    double c = 0.0;
    double threshold = 0.0;
    int removed = -1;  // false hits removed held out at that threshold
};

// For each C in turn: the held-out scores of the five folds, the threshold
// that keeps the fraction keep of the faces' held-out scores, the false hits
// it removes (one line per C on the standard output); the C that removes the
// most wins, the first on a tie. The fits run on up to workers threads; the
// choice is the same for any number.
FoldChoice chooseByFolds(const FilterRows& rows, const std::vector<FilterSample>& samples,
                         const std::vector<double>& cs, double keep, unsigned workers);

// The fit of every row with the chosen C, as the filter file's weights.
std::vector<float> fitFilterWeights(const FilterRows& rows, double c, SvmFit& fit);

// A thumbnail's pixels as the filter's view.
boost::gil::rgb8c_view_t thumbnailView(const std::vector<uint8_t>& pixels);

} // namespace VexluneFilter
