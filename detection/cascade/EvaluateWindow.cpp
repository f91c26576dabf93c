#include "detection/cascade/EvaluateWindow.h"

#include <cmath>
#include <cstdint>
#include <vector>

#include "detection/base/EngineMath.h"
#include "detection/cascade/SingleWindowData.h"
#include "detection/cascade/CornerPatterns.h"
#include "detection/cascade/FeatureKernels.h"
#include "detection/cascade/VqIntegralClassifier.h"
#include "detection/cascade/VqRestrictedBounds.h"
#include "detection/cascade/WindowScratch.h"
#include "detection/image/VqIntegralImage.h"

namespace DetectionUtils {

namespace {

// The window's top-left table element, or -1 when the window does not lie
// inside the tables.
int64_t windowElement(const VqIntegralImage& image, const IntPoint& position, const IntPoint& size)
{
    if (size.x <= 0 || size.y <= 0 || position.x < 0 || position.y < 0)
        return -1;
    if (int64_t(position.x) + size.x >= image.tableWidth() || int64_t(position.y) + size.y >= image.tableHeight())
        return -1;
    return int64_t(position.y) * image.stride() + position.x;
}

double varianceAt(const VqIntegralImage& image, int64_t P, const IntPoint& size)
{
    const int64_t w = size.x;
    const int64_t hs = int64_t(size.y) * image.stride();
    const int32_t* s = image.sums.data();
    const double* q = image.squares.data();
    const uint32_t S = static_cast<uint32_t>(wrapAdd(wrapSub(wrapSub(s[P + hs + w], s[P + w]), s[P + hs]), s[P]));
    const double Q = ((q[P] - q[P + w]) - q[P + hs]) + q[P + hs + w];
    const float inv = 1.0f / static_cast<float>(size.x * size.y);
    const double mean = static_cast<double>(S) * static_cast<double>(inv);
    const double var = Q * static_cast<double>(inv) - mean * mean;
    return var > 0.0 ? var : 0.0;
}

} // namespace

double windowVariance(const VqIntegralImage& image, const VqRestrictedBounds& bounds)
{
    const IntPoint size = bounds.scaledSize();
    const int64_t P = windowElement(image, bounds.position, size);
    return P < 0 ? 0.0 : varianceAt(image, P, size);
}

namespace {

// The least raw score (the sum of the weights, before factor) a window must
// reach for its confidence to be above floor, lowered by margins that cover
// every rounding on the way from the raw score to the confidence; -infinity
// where no such bound is known (then nothing stops early). A confidence
// above floor needs the double it is rounded from above the next float
// below floor, so its logistic argument above that value's logit, so a
// final score above the logit's preimage.
double rawScoreNeeded(const VqIntegralClassifier& c, float floor)
{
    const double slope = c.logisticFit.y;
    const double offset = c.logisticFit.x;
    const double factor = c.factor;
    if (!(floor > 0.0f && floor < 1.0f) || !(slope > 0.0 && slope < 1e300) || !std::isfinite(offset) ||
        !(factor > 0.0 && factor < 1e30))
        return -INFINITY;
    const double p = static_cast<double>(std::nextafter(floor, 0.0f)) * (1.0 - 0x1p-30);
    if (!(p > 0.0))
        return -INFINITY;
    double z = std::log(p / (1.0 - p));
    z -= 0x1p-30 * (1.0 + std::fabs(z));
    double score = (z - offset) / slope;
    score -= 0x1p-30 * (1.0 + std::fabs(score) + std::fabs(offset / slope));
    if (!(score > 1e-30))
        return -INFINITY;
    double raw = score / (factor * (1.0 + 0x1p-22));
    raw -= 0x1p-30 * (1.0 + std::fabs(raw));
    return raw;
}

// The single-window evaluator. Entries: the records are read from the
// compiled data's entries (taken whenever it has them). Bounded (with
// entries): with compiled data that has a bound,
// it stops (false, confidence 0) as soon as the score cannot reach
// stopBelow, the least raw score that could still give a confidence above
// the caller's floor. The outcomes of the records go to the caller's
// scratch, grown to the classifier's records when it is smaller.
template <bool Bounded, bool Entries>
bool scoreWindow(const VqIntegralClassifier& c, const VqIntegralImage& image, const VqRestrictedBounds& bounds,
                 float& confidence, const SingleWindowData* compiled, double stopBelow, WindowScratch& scratch)
{
    confidence = 0.0f;
    const int32_t index = bounds.scale.index;
    if (index < 0 || static_cast<size_t>(index) >= bounds.scale.domain.scales.size())
        return false;
    const IntPoint size = bounds.scaledSize();
    const int64_t P = windowElement(image, bounds.position, size);
    if (P < 0)
        return false;
    const float var = static_cast<float>(varianceAt(image, P, size));
    if (c.minStdDevSqrd > static_cast<double>(var))
        return false;

    const int32_t n = c.featureCount();
    if (n == 0)
        return true;
    if (!c.features || static_cast<size_t>(index) >= c.features->size())
        return false;
    const VqIntegralClassifier::FeatureList& list = (*c.features)[static_cast<size_t>(index)];
    if (list.size() < static_cast<size_t>(n))
        return false;
    const float* const rejectT = c.rejectT.data();

    const float sigma = std::sqrt(var);
    const int32_t* start = image.sums.data() + P;
    const int32_t stride = image.stride();
    // Records are scored in order, so the compiled offsets are walked along.
    // With roles, a never-firing weight-0 record adds +0 without its sum, and
    // a flipped copy adds its weight exactly where its original (scored
    // earlier in this call) did not fire, unless the original tied: the same
    // contributions as scoring them.
    const bool useCompiled = compiled && compiled->stride == stride && compiled->scaleIndex == index &&
                             compiled->types.size() >= static_cast<size_t>(n);
    const int32_t* offsets = useCompiled ? compiled->offsets.data() : nullptr;
    const RecordRole* roles =
        useCompiled && compiled->roles.size() >= static_cast<size_t>(n) ? compiled->roles.data() : nullptr;
    // Per record scored: 1 fired, 2 tied.
    std::vector<uint8_t>& outcomes = scratch.outcomes;
    if (roles && outcomes.size() < static_cast<size_t>(n)) {
        try {
            outcomes.resize(static_cast<size_t>(n));
        } catch (...) {
            roles = nullptr;   // never throws: scored without roles
        }
    }
    // With roles, each record is read from its small entry of the compiled
    // data, if it has them.
    const WindowRecord* const entries =
        roles && compiled->windowRecords.size() == static_cast<size_t>(n) ? compiled->windowRecords.data() : nullptr;
    static_assert(Entries || !Bounded, "the bound is read with the entries");
    if (Entries != (entries != nullptr))
        return scoreWindow<false, !Entries>(c, image, bounds, confidence, compiled, 0.0, scratch);
    if (Bounded && compiled->remaining.size() != static_cast<size_t>(n) + 1)
        return scoreWindow<false, Entries>(c, image, bounds, confidence, compiled, 0.0, scratch);
    const double* remaining = Bounded ? compiled->remaining.data() : nullptr;
    const double boundScale = Bounded ? compiled->boundScale : 0.0;
    const double boundSlack = Bounded ? compiled->boundSlack : 0.0;
    double pending = 0.0;

    // Plain pointers: the stores to outcome (bytes, which may alias
    // anything) would otherwise reload every vector's data on each record.
    uint8_t* const outcome = outcomes.data();
    const VqIntegralFeature* const records = list.data();
    const int32_t* const types = useCompiled ? compiled->types.data() : nullptr;
    auto scored = [&](int32_t k) -> bool {
        int32_t type, corners, of;
        RecordRole::Kind role;
        float threshold;
        if constexpr (Entries) {
            const WindowRecord& e = entries[k];
            type = e.type;
            role = e.role;
            of = e.of;
            corners = e.corners;
            threshold = e.threshold;
        } else {
            const VqIntegralFeature& record = records[k];
            if (!offsets)
                return static_cast<float>(record.sum(start, stride)) > record.threshold * sigma;
            type = types[k];
            role = roles ? roles[k].kind : RecordRole::kEvaluated;
            of = roles ? roles[k].of : -1;
            corners = kFeatureTypeTable[type].rows * kFeatureTypeTable[type].cols;
            threshold = record.threshold;
        }
        const int32_t* own = offsets;
        offsets += corners;
        const bool marked = Entries || roles;   // outcomes are kept
        if (role == RecordRole::kNeverFires) {
            outcome[k] = 0;
            return false;
        }
        // A copy of a record scored earlier in this call (0 <= of < k).
        const bool ofScored = static_cast<uint32_t>(of) < static_cast<uint32_t>(k);
        if (role == RecordRole::kFlippedCopy && ofScored && !(outcome[of] & 2)) {
            const bool fired = !(outcome[of] & 1);
            outcome[k] = static_cast<uint8_t>(fired);
            return fired;
        }
        if (role == RecordRole::kSameAs && ofScored) {
            outcome[k] = outcome[of];
            return outcome[of] & 1;
        }
        const int32_t sum = kFeatureSumKernels[type](start, own);
        const float v = static_cast<float>(sum);
        const float bound = threshold * sigma;
        const bool fired = v > bound;
        if (marked)
            outcome[k] = static_cast<uint8_t>(fired | (((!fired && !(v < bound)) || sum == INT32_MIN) << 1));
        return fired;
    };
    auto contribution = [&](int32_t k) {
        const bool fired = scored(k);
        if constexpr (Bounded)
            pending += fired ? entries[k].pendingIfFired : entries[k].pendingIfNot;
        if constexpr (Entries)
            return weightIf(fired, entries[k].alpha);
        return weightIf(fired, records[k].alpha);
    };

    float score = 0.0f;
    int32_t k;
    if (n <= 5) {
        score = contribution(0);
        k = 1;
    } else {
        for (k = 0; k < 6; ++k)
            score += contribution(k);
    }
    if (score >= rejectT[k - 1]) {
        while (k + 4 < n) {
            score += contribution(k);
            score += contribution(k + 1);
            score += contribution(k + 2);
            score += contribution(k + 3);
            k += 4;
            if (score < rejectT[k - 1])
                break;
            if constexpr (Bounded) {
                if ((static_cast<double>(score) + pending + remaining[k]) * boundScale + boundSlack < stopBelow)
                    return false;
            }
        }
    }
    if (score >= rejectT[k - 1]) {
        while (k < n) {
            score += contribution(k);
            ++k;
            if (score < rejectT[k - 1])
                break;
        }
    }
    score = c.factor * score;
    if (!(score >= rejectT[k - 1]))
        return false;
    const double z = static_cast<double>(score) * c.logisticFit.y + c.logisticFit.x;
    confidence = static_cast<float>(1.0 / (1.0 + std::exp(-z)));
    return true;
}

} // namespace

bool VqIntegralClassifier::evaluate(const VqIntegralImage& image, const VqRestrictedBounds& bounds,
                                    float& confidence, const SingleWindowData* compiled,
                                    WindowScratch* scratch) const
{
    if (scratch)
        return scoreWindow<false, false>(*this, image, bounds, confidence, compiled, 0.0, *scratch);
    WindowScratch own;
    return scoreWindow<false, false>(*this, image, bounds, confidence, compiled, 0.0, own);
}

bool VqIntegralClassifier::evaluateAbove(const VqIntegralImage& image, const VqRestrictedBounds& bounds, float floor,
                                         float& confidence, const SingleWindowData* compiled,
                                         WindowScratch& scratch) const
{
    const double stopBelow = rawScoreNeeded(*this, floor);
    const bool passed = stopBelow > 0.0 && compiled && compiled->boundScale > 0.0
                            ? scoreWindow<true, true>(*this, image, bounds, confidence, compiled, stopBelow, scratch)
                            : scoreWindow<false, false>(*this, image, bounds, confidence, compiled, 0.0, scratch);
    return passed && confidence > floor;
}

} // namespace DetectionUtils
