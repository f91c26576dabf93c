// Weighted logistic regression with an L2 penalty on the weights (not on the
// intercept), fitted by L-BFGS: the tail weights' fit.
#pragma once

#include <cstddef>
#include <vector>

namespace VexluneModels {

struct LogisticProblem {
    size_t dims = 0;
    std::vector<float> rows;      // samples x dims, row by row
    std::vector<int> labels;      // 1 face, 0 not
    std::vector<double> weights;  // per sample
    double penalty = 1.0;         // lambda / 2 * |w|^2

    size_t samples() const { return labels.size(); }
    void add(const std::vector<float>& x, int label, double weight);
};

struct LogisticModel {
    std::vector<double> w;
    double b = 0.0;

    double logit(const float* x, size_t dims) const;
};

// iterations: L-BFGS steps at most.
LogisticModel fitLogistic(const LogisticProblem& problem, int iterations);

} // namespace VexluneModels
