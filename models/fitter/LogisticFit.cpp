/*
 * Minimises the weighted logistic loss of a set of samples. Samples are appended to flat parallel
 * arrays; fitLogistic then walks downhill from a zero vector, asking lossAndGradient for value and
 * gradient at each trial point. During the fit the intercept is the last element of the parameter
 * vector, and only the returned model holds it apart.
 */
#include "models/fitter/LogisticFit.h"

#include <cmath>
#include <deque>

namespace VexluneModels {

void LogisticProblem::add(const std::vector<float>& x, int label, double weight)
{
    // x must hold exactly dims values: rows carry no separators, so a row of another length would
    // shift all later ones.
    rows.insert(rows.end(), x.begin(), x.end());
    labels.push_back(label);
    weights.push_back(weight);
}

double LogisticModel::logit(const float* x, size_t dims) const
{
    double z = b;
    for (size_t j = 0; j < dims; ++j)
        z += w[j] * x[j];
    return z;
}

namespace {

// Loss and gradient at theta = (w, b).
double lossAndGradient(const LogisticProblem& p, const std::vector<double>& theta, std::vector<double>& grad)
{
    const size_t d = p.dims;
    grad.assign(d + 1, 0.0);
    double loss = 0.0;
    for (size_t i = 0; i < p.samples(); ++i) {
        const float* x = p.rows.data() + i * d;
        double z = theta[d];
        for (size_t j = 0; j < d; ++j)
            z += theta[j] * x[j];
        const double y = p.labels[i] ? 1.0 : -1.0;
        const double m = y * z;
        // log(1 + e^-m), stable
        loss += p.weights[i] * (m > 0 ? std::log1p(std::exp(-m)) : -m + std::log1p(std::exp(m)));
        // Derivative of the loss by z: at z = 0 with y = 1 and weight 1 it is -0.5. A huge m makes
        // exp infinite and the term 0, the right limit.
        const double s = -y / (1.0 + std::exp(m)) * p.weights[i];
        for (size_t j = 0; j < d; ++j)
            grad[j] += s * x[j];
        grad[d] += s;
    }
    for (size_t j = 0; j < d; ++j) {
        loss += 0.5 * p.penalty * theta[j] * theta[j];
        grad[j] += p.penalty * theta[j];
    }
    return loss;
}

double dot(const std::vector<double>& a, const std::vector<double>& b)
{
    double s = 0.0;
    for (size_t i = 0; i < a.size(); ++i)
        s += a[i] * b[i];
    return s;
}

} // namespace

LogisticModel fitLogistic(const LogisticProblem& p, int iterations)
{
    const size_t n = p.dims + 1;
    std::vector<double> theta(n, 0.0), grad, next(n), nextGrad;
    double loss = lossAndGradient(p, theta, grad);
    std::deque<std::vector<double>> S, Y;
    std::deque<double> rho;
    for (int it = 0; it < iterations; ++it) {
        // Two-loop recursion: direction = -H grad.
        std::vector<double> q = grad;
        std::vector<double> alpha(S.size());
        for (size_t k = S.size(); k-- > 0;) {
            alpha[k] = rho[k] * dot(S[k], q);
            for (size_t i = 0; i < n; ++i)
                q[i] -= alpha[k] * Y[k][i];
        }
        // Without history the direction has length at most 1: a gradient of norm 5 is scaled by
        // 0.2. Later the newest pair sets the scale.
        const double gamma = S.empty() ? 1.0 / std::max(1.0, std::sqrt(dot(grad, grad))) : dot(S.back(), Y.back()) / dot(Y.back(), Y.back());
        for (double& v : q)
            v *= gamma;
        for (size_t k = 0; k < S.size(); ++k) {
            const double beta = rho[k] * dot(Y[k], q);
            for (size_t i = 0; i < n; ++i)
                q[i] += S[k][i] * (alpha[k] - beta);
        }
        for (double& v : q)
            v = -v;
        double slope = dot(q, grad);
        // A zero gradient also lands here: the step is then zero, the search accepts it at once
        // and the change test ends the loop.
        if (slope >= 0) {  // not a descent direction: restart with the gradient
            S.clear(); Y.clear(); rho.clear();
            for (size_t i = 0; i < n; ++i)
                q[i] = -grad[i];
            slope = dot(q, grad);
        }
        // Backtracking line search (Armijo).
        double t = 1.0, nextLoss = 0.0;
        bool moved = false;
        for (int ls = 0; ls < 40; ++ls, t *= 0.5) {
            for (size_t i = 0; i < n; ++i)
                next[i] = theta[i] + t * q[i];
            nextLoss = lossAndGradient(p, next, nextGrad);
            // slope is negative, so the loss must really fall: with loss 10, slope -4 and t = 0.5
            // the limit is 9.9998.
            if (nextLoss <= loss + 1e-4 * t * slope) {
                moved = true;
                break;
            }
        }
        if (!moved)
            break;
        std::vector<double> s(n), y(n);
        for (size_t i = 0; i < n; ++i) {
            s[i] = next[i] - theta[i];
            y[i] = nextGrad[i] - grad[i];
        }
        const double sy = dot(s, y);
        // Positive curvature keeps the implied inverse Hessian positive definite; other pairs are
        // not stored, though the step is still taken.
        if (sy > 1e-12) {
            S.push_back(s);
            Y.push_back(y);
            rho.push_back(1.0 / sy);
            if (S.size() > 10) {
                S.pop_front(); Y.pop_front(); rho.pop_front();
            }
        }
        const double change = loss - nextLoss;
        theta = next;
        grad = nextGrad;
        loss = nextLoss;
        // Relative above a loss of 1, absolute below: at 500 it stops under a gain of 5e-7.
        if (change < 1e-9 * std::max(1.0, std::fabs(loss)))
            break;
    }
    LogisticModel m;
    m.w.assign(theta.begin(), theta.end() - 1);
    m.b = theta.back();
    return m;
}

} // namespace VexluneModels
