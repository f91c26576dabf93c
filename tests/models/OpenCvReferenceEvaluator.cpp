/*
 * Judges one window of a grey image against a cascade, reading pixels only through the caller's
 * summed-area tables. Four corner reads give a rectangle's sum, and the same sums feed both the
 * contrast check and the nodes' features. Low-contrast windows leave before the first stage; after
 * that, the first stage to fall short ends the work.
 */
#include "OpenCvReferenceEvaluator.h"

#include <cmath>

namespace VexluneModelsTest {

using VexluneModels::CascadeNode;
using VexluneModels::CascadeStage;
using VexluneModels::CascadeWeakClassifier;
using VexluneModels::HaarRect;
using VexluneModels::OpenCvCascade;

namespace {

// The corners are combined as unsigned values because the table entries may have wrapped. Modulo
// 2^32 the wraps cancel, so the result is right whenever the rectangle's own sum fits in 32 bits.
int32_t rectSum(const IntegralTables& t, int x, int y, int w, int h)
{
    auto at = [&](int xx, int yy) { return static_cast<uint32_t>(t.sums[static_cast<size_t>(yy) * t.stride + xx]); };
    return static_cast<int32_t>(at(x + w, y + h) - at(x + w, y) - at(x, y + h) + at(x, y));
}

double rectSquares(const IntegralTables& t, int x, int y, int w, int h)
{
    auto at = [&](int xx, int yy) { return t.squares[static_cast<size_t>(yy) * t.stride + xx]; };
    return at(x + w, y + h) - at(x + w, y) - at(x, y + h) + at(x, y);
}

} // namespace

bool openCvAccepts(const OpenCvCascade& cascade, const IntegralTables& t, int x, int y, SigmaWindow sigmaWindow)
{
    const int W = cascade.width, H = cascade.height;
    const double innerArea = static_cast<double>(W - 2) * (H - 2);
    float varianceNormFactor = 1.0f;
    if (sigmaWindow == SigmaWindow::Inner) {
        const double s = rectSum(t, x + 1, y + 1, W - 2, H - 2);
        const double q = rectSquares(t, x + 1, y + 1, W - 2, H - 2);
        double nf = innerArea * q - s * s;
        if (!(nf > 0.0))
            return false;
        nf = std::sqrt(nf);
        // nf equals the area times the standard deviation. For a 24 x 24 window the area is 484;
        // with a deviation of 20, nf is 9680 and the check below sees 0.05.
        varianceNormFactor = static_cast<float>(1.0 / nf);
        if (!(innerArea * varianceNormFactor < 0.1))
            return false;
    } else {
        const double n = static_cast<double>(W) * H;
        const double mean = rectSum(t, x, y, W, H) / n;
        const double var = rectSquares(t, x, y, W, H) / n - mean * mean;
        if (!(var >= 100.0))
            return false;
        varianceNormFactor = static_cast<float>(1.0 / (innerArea * std::sqrt(var)));
    }

    for (const CascadeStage& stage : cascade.stages) {
        double sum = 0.0;
        for (const CascadeWeakClassifier& weak : stage.weak) {
            int node = 0;
            for (;;) {
                const CascadeNode& n = weak.nodes[static_cast<size_t>(node)];
                float value = 0.0f;
                for (const HaarRect& r : cascade.features[static_cast<size_t>(n.featureIndex)].rects)
                    value += static_cast<float>(r.weight) * static_cast<float>(rectSum(t, x + r.x, y + r.y, r.width, r.height));
                value *= varianceNormFactor;
                const int next = value < static_cast<float>(n.threshold) ? n.left : n.right;
                // A child above 0 is another node; 0 or below is a leaf at index -next. Node 0 is
                // the root, so 0 is free to mean leaf 0.
                if (next <= 0) {
                    sum += static_cast<float>(weak.leaves[static_cast<size_t>(-next)]);
                    break;
                }
                node = next;
            }
        }
        if (sum < static_cast<double>(static_cast<float>(stage.threshold) - 1e-5f))
            return false;
    }
    return true;
}

} // namespace VexluneModelsTest
