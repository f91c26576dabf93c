// A linear support vector machine with a squared hinge loss and L2
// regularisation, fitted by dual coordinate descent (each sample's dual
// variable in turn, in a fixed shuffled order):
//   minimise  w.w / 2 + sum_i C_i max(0, 1 - y_i w.x_i)^2
// with C_i = cPositive for y_i = +1 and cNegative for y_i = -1. A constant
// feature in the rows gives the offset (and is regularised like the rest).
// A fit stops on its passes and its tolerance only, never on time: the same
// rows give the same weights on any machine.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace VexluneFilter {

// Rows of equal length, one per sample.
struct SampleMatrix {
    std::size_t columns = 0;
    std::vector<float> values;  // rows one after the other
    std::vector<int8_t> labels; // +1 or -1 per row

    std::size_t rows() const { return labels.size(); }
    const float* row(std::size_t i) const { return values.data() + i * columns; }
    void add(const std::vector<float>& row, int8_t label);
};

struct SvmSettings {
    double cPositive = 0.01;
    double cNegative = 0.01;
    int32_t maxEpochs = 200;      // passes over the samples at most
    double tolerance = 0.05;      // stop when the projected gradients span less than this
    uint32_t seed = 1;
};

struct SvmFit {
    std::vector<double> weights;
    int32_t epochs = 0;
    bool converged = false;
};

// Fits on the rows whose mask entry is true (all rows for an empty mask).
SvmFit fitLinearSvm(const SampleMatrix& data, const std::vector<bool>& mask, const SvmSettings& settings);

// w.x of one row, in double.
double linearScore(const std::vector<double>& weights, const float* row, std::size_t columns);

} // namespace VexluneFilter
