/*
 * Gathers samples into one flat float array and fits a weight vector to the selected rows. The fit
 * keeps its weights equal to the sum of alpha times label times row, so each step scores a sample
 * without visiting the others. It reads rows through pointers into that array, so none may be
 * added meanwhile.
 */
#include "models/filter/LinearSvm.h"

#include <algorithm>
#include <limits>
#include <random>

namespace VexluneFilter {

void SampleMatrix::add(const std::vector<float>& row, int8_t label)
{
    // The first row sets the width; later rows are cut or padded with zeros to it.
    if (columns == 0)
        columns = row.size();
    const std::size_t start = values.size();
    values.resize(start + columns, 0.0f);
    std::copy(row.begin(), row.begin() + std::min(row.size(), columns), values.begin() + start);
    labels.push_back(label);
}

double linearScore(const std::vector<double>& weights, const float* row, std::size_t columns)
{
    double s = 0.0;
    for (std::size_t j = 0; j < columns; ++j)
        s += weights[j] * static_cast<double>(row[j]);
    return s;
}

SvmFit fitLinearSvm(const SampleMatrix& data, const std::vector<bool>& mask, const SvmSettings& settings)
{
    const std::size_t d = data.columns;
    SvmFit fit;
    fit.weights.assign(d, 0.0);
    std::vector<std::size_t> order;
    for (std::size_t i = 0; i < data.rows(); ++i)
        if (mask.empty() || mask[i])
            order.push_back(i);
    if (order.empty())
        return fit;

    // Dual variables, the diagonal of the loss term and the squared norms.
    std::vector<double> alpha(data.rows(), 0.0);
    std::vector<double> diag(data.rows(), 0.0);
    std::vector<double> norm2(data.rows(), 0.0);
    for (std::size_t i : order) {
        const double c = data.labels[i] > 0 ? settings.cPositive : settings.cNegative;
        // The squared hinge adds 1 / (2C) to the dual's diagonal: C = 0.01 gives 50. C must be
        // above zero.
        diag[i] = 0.5 / c;
        const float* x = data.row(i);
        double n = 0.0;
        for (std::size_t j = 0; j < d; ++j)
            n += static_cast<double>(x[j]) * x[j];
        norm2[i] = n + diag[i];
    }

    std::mt19937 random(settings.seed);
    for (fit.epochs = 0; fit.epochs < settings.maxEpochs; ++fit.epochs) {
        std::shuffle(order.begin(), order.end(), random);
        double highest = -std::numeric_limits<double>::infinity();
        double lowest = std::numeric_limits<double>::infinity();
        for (std::size_t i : order) {
            const float* x = data.row(i);
            const double y = data.labels[i];
            const double g = y * linearScore(fit.weights, x, d) - 1.0 + diag[i] * alpha[i];
            // At the bound alpha = 0 a positive gradient cannot move the variable, so g = 0.4
            // counts as 0, while g = -0.4 stays.
            const double projected = alpha[i] == 0.0 ? std::min(g, 0.0) : g;
            highest = std::max(highest, projected);
            lowest = std::min(lowest, projected);
            if (projected == 0.0)
                continue;
            const double old = alpha[i];
            // First step from zero weights: g = -1, squared norm 1 and diagonal 50 give alpha =
            // 1/51, about 0.0196.
            alpha[i] = std::max(old - g / norm2[i], 0.0);
            const double step = (alpha[i] - old) * y;
            for (std::size_t j = 0; j < d; ++j)
                fit.weights[j] += step * static_cast<double>(x[j]);
        }
        if (highest - lowest < settings.tolerance) {
            fit.converged = true;
            // The break skips the loop's own increment, so the finished pass is counted here.
            ++fit.epochs;
            break;
        }
    }
    return fit;
}

} // namespace VexluneFilter
