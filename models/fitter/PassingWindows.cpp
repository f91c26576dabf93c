/*
 * Lists the windows of an image that no stage rejects, with a flag for each stump that fired
 * there. StumpIndex lays the stumps of all stages out in one flat array. passingWindows slides a
 * window over the integral image at each scale, scales the thresholds by the window's deviation,
 * and runs the planned features in order until one rejects or the tail begins.
 */
#include "models/fitter/PassingWindows.h"

#include <algorithm>
#include <cmath>

#include "detection/cascade/CScale.h"

namespace VexluneModels {

using namespace DetectionUtils;

StumpIndex::StumpIndex(const CascadePlan& plan)
{
    // Stages of 3, 5 and 4 stumps give first_ = 0, 3, 8 and count_ = 12.
    for (const PlannedStage& st : plan.stages) {
        first_.push_back(count_);
        count_ += st.stumps;
    }
}

size_t StumpIndex::stageOf(size_t index) const
{
    // The first start beyond index, less one: with starts 0, 3, 8, index 3 finds 8 at position 2,
    // so stage 1. Needs at least one stage, or the result wraps.
    return static_cast<size_t>(std::upper_bound(first_.begin(), first_.end(), index) - first_.begin()) - 1;
}

size_t StumpIndex::stageSize(size_t stage) const
{
    return (stage + 1 < first_.size() ? first_[stage + 1] : count_) - first_[stage];
}

std::vector<PassingWindow> passingWindows(const VqIntegralClassifier& classifier, const CascadePlan& plan,
                                          const StumpIndex& index, const CSamplingFn& sampling,
                                          const VqIntegralImage& image, int imageWidth, int imageHeight)
{
    std::vector<PassingWindow> out;
    const int32_t stride = image.stride();
    const CScaleDomain& domain = *classifier.domain;
    const size_t n = plan.features.size();
    for (size_t k = 0; k < domain.scales.size(); ++k) {
        const CScale scale(domain, static_cast<int32_t>(k));
        const IntPoint win = scale.scaleCeil(classifier.winSize);
        const int ex = imageWidth - win.x, ey = imageHeight - win.y;
        // Ends the whole scan, not just this scale, so it relies on the scales being in ascending
        // order.
        if (ex < 0 || ey < 0)
            break;
        const IntPoint step = sampling.step(scale);
        const int sx = std::max(1, step.x), sy = std::max(1, step.y);
        const VqIntegralClassifier::FeatureList& features = (*classifier.features)[k];
        const float inv = 1.0f / static_cast<float>(win.x * win.y);
        for (int y = 0; y <= ey; y += sy)
            for (int x = 0; x <= ex; x += sx) {
                // A window at the far edge reads column imageWidth and row imageHeight, so the
                // tables need one more of each than the image.
                const size_t P = static_cast<size_t>(y) * stride + x;
                const size_t D = P + static_cast<size_t>(win.y) * stride + win.x;
                const size_t B = P + static_cast<size_t>(win.y) * stride;
                const size_t R = P + win.x;
                // Unsigned arithmetic wraps modulo 2^32, so the window's sum comes out right even
                // where the running totals have overflowed.
                const uint32_t S = static_cast<uint32_t>(image.sums[D]) - static_cast<uint32_t>(image.sums[R]) -
                                   static_cast<uint32_t>(image.sums[B]) + static_cast<uint32_t>(image.sums[P]);
                const double Q = ((image.squares[P] - image.squares[R]) - image.squares[B]) + image.squares[D];
                const float mean = static_cast<float>(S) * inv;
                const float meanSq = mean * mean;
                const float var = static_cast<float>(Q * static_cast<double>(inv) - static_cast<double>(meanSq));
                // Negated so that a NaN variance is dropped too.
                if (!(static_cast<double>(var) >= classifier.minStdDevSqrd))
                    continue;
                const float sigma = std::sqrt(var);
                const int32_t* start = image.sums.data() + P;
                PassingWindow w;
                w.fired.assign(index.size(), 0);
                float score = 0.0f;
                bool live = true;
                // plan.features, features and rejectT run in parallel by j; score carries on from
                // stage to stage without a reset.
                for (size_t j = 0; j < n && live; ++j) {
                    const PlannedFeature& pf = plan.features[j];
                    // Stops rather than skips, so tail entries must come after all stumps.
                    if (pf.role == PlanRole::Tail)
                        break;
                    const VqIntegralFeature& f = features[j];
                    const bool fired = static_cast<float>(f.sum(start, stride)) > f.threshold * sigma;
                    // With rejectT 3 and acceptT 5, an unfired stump at score 2.5 drops the
                    // window, at 3 it does not; a limit of 0 or less never rejects.
                    const float thr = std::min(classifier.rejectT[j], classifier.acceptT);
                    if (fired) {
                        score += f.alpha;
                        if (pf.role == PlanRole::Stump)
                            w.fired[index.of(pf.stage, pf.weak)] = 1;
                    } else if (thr > 0.0f && thr > score) {
                        live = false;
                    }
                }
                if (!live)
                    continue;
                w.x = x;
                w.y = y;
                w.width = win.x;
                w.height = win.y;
                out.push_back(std::move(w));
            }
    }
    return out;
}

} // namespace VexluneModels
