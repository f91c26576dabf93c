#include "detection/cascade/VqIntegralClassifier.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <map>
#include <stdexcept>
#include <string>

#include "detection/base/DebugStop.h"
#include "detection/base/EngineMath.h"
#include "detection/cascade/EvaluationSteps.h"
#include "detection/cascade/VqRestrictedBounds.h"
#include "detection/image/VqIntegralImage.h"

namespace DetectionUtils {

VqIntegralClassifier::VqIntegralClassifier() : features(new ScaleFeatureLists()) {}

VqIntegralClassifier::VqIntegralClassifier(const VqIntegralClassifier& o)
    : QelRefCounted(), domain(o.domain), rejectT(o.rejectT), factor(0.0f), features(o.features),
      minStdDevSqrd(o.minStdDevSqrd), winSize(o.winSize),
      samplingStepAdjustment(o.samplingStepAdjustment), logisticFit(o.logisticFit),
      outputZoom(o.outputZoom), outputTranslation(o.outputTranslation), acceptT(o.acceptT),
      objectT(o.objectT), skinToneAnalyzer(o.skinToneAnalyzer)
{
}

QelPtr<VqIntegralClassifier> VqIntegralClassifier::create()
{
    return QelPtr<VqIntegralClassifier>(new VqIntegralClassifier());
}

QelPtr<VqIntegralClassifier> VqIntegralClassifier::copy(const VqIntegralClassifier& source)
{
    return QelPtr<VqIntegralClassifier>(new VqIntegralClassifier(source));
}

void VqIntegralClassifier::resizeFeatures(int32_t n)
{
    const size_t count = n < 0 ? 0 : static_cast<size_t>(n);
    for (FeatureList& list : *features)
        list.resize(count);
    rejectT.resize(count);
}

void VqIntegralClassifier::compileFeature(int32_t j, float alpha, float threshold, const IntRect& bounds,
                                          int32_t shape, int32_t parity, float reject)
{
    const CScaleDomain& dom = *domain;
    if (j < 0 || j >= featureCount()) {
        debugStop();
        return;
    }
    const size_t scales = std::min(dom.scales.size(), features->size());
    for (size_t s = 0; s < scales; ++s) {
        FeatureList& list = (*features)[s];
        if (static_cast<size_t>(j) >= list.size()) {
            debugStop();
            continue;
        }
        list[static_cast<size_t>(j)].compile(alpha, threshold, bounds, shape, parity,
                                             CScale(dom, static_cast<int32_t>(s)), winSize);
    }
    rejectT[static_cast<size_t>(j)] = reject;
}

void VqIntegralClassifier::mirror()
{
    const CScaleDomain& dom = *domain;
    const size_t scales = std::min(dom.scales.size(), features->size());
    for (size_t s = 0; s < scales; ++s) {
        const int32_t W = roundHalfAway(winSize.x * dom.scales[s]);
        for (VqIntegralFeature& f : (*features)[s])
            f.mirror(W);
    }
    for (CSkinToneSample& sample : skinToneAnalyzer.samples)
        sample.p.x = skinToneAnalyzer.window.x - sample.p.x - 1;
}

void VqIntegralClassifier::compileForImage(int32_t scaleIndex, int32_t stride, int32_t classifierIndex,
                                           CompiledClassifierData& data) const
{
    // Another width of the same scale and classifier keeps the types and
    // the walk; only the offsets change.
    const bool planned = data.plannedScale == scaleIndex && data.classifierIndex == classifierIndex;
    data.stride = stride;
    data.scaleIndex = scaleIndex;
    data.classifierIndex = classifierIndex;
    const FeatureList& list = features->at(static_cast<size_t>(scaleIndex));
    const size_t n = list.size();
    const bool fresh = data.types.size() < n;
    if (!planned) {
        data.plannedScale = -1;
        if (fresh)
            data.types.resize(n);
        data.steps.clear();
        for (size_t k = 0; k < n; ++k)
            data.types[k] = list[k].typeId();
        data.steps = planEvaluationSteps(list, rejectT, data.types, std::min(n, rejectT.size()), minStdDevSqrd);
        data.plannedScale = scaleIndex;
    }

    // The records of mirror blocks take no offsets.
    std::vector<bool> mirrored(n, false);
    for (const EvaluationStep& step : data.steps)
        if (step.kind == EvaluationStep::kMirror)
            for (int32_t j = step.begin; j < step.end; ++j)
                mirrored[static_cast<size_t>(j)] = true;
    size_t total = 0;
    for (size_t k = 0; k < n; ++k)
        if (!mirrored[k])
            total += static_cast<size_t>(list[k].rows < 0 ? 0 : list[k].rows) *
                     static_cast<size_t>(list[k].cols < 0 ? 0 : list[k].cols);
    if (fresh) {
        data.offsets.clear();
        data.offsets.shrink_to_fit();
        data.offsets.reserve(total);
    }
    if (data.offsets.size() < total)
        data.offsets.resize(total);
    int32_t position = 0;
    for (size_t k = 0; k < n; ++k)
        if (!mirrored[k])
            position = list[k].appendOffsets(stride, data, position);
}

namespace {

// A float at or above v.
float floatAtLeast(double v)
{
    const float f = static_cast<float>(v);
    return static_cast<double>(f) < v ? std::nextafter(f, INFINITY) : f;
}

// The single-window entries of the records (see CompiledClassifierData),
// from their roles and types, and the bound of the early exit: none unless
// every weight is finite and not negative (then a score only grows, and each
// f32 addition rounds it up by at most half a unit in its last place).
void planWindowRecords(const VqIntegralClassifier::FeatureList& list, CompiledClassifierData& data)
{
    data.windowRecords.clear();
    data.remaining.clear();
    data.boundScale = 0.0;
    data.boundSlack = 0.0;
    const size_t n = list.size();
    if (data.roles.size() != n || data.types.size() != n || n >= (size_t(1) << 22))
        return;
    std::vector<CompiledClassifierData::WindowRecord> records(n);
    for (size_t j = 0; j < n; ++j) {
        CompiledClassifierData::WindowRecord& r = records[j];
        r.threshold = list[j].threshold;
        r.alpha = list[j].alpha;
        r.role = data.roles[j];
        r.type = static_cast<int16_t>(data.types[j]);
        r.corners = static_cast<int16_t>(kFeatureTypeTable[data.types[j]].rows * kFeatureTypeTable[data.types[j]].cols);
    }
    bool bounded = true;
    for (const VqIntegralFeature& f : list)
        bounded = bounded && std::isfinite(f.alpha) && f.alpha >= 0.0f;
    if (!bounded) {
        data.windowRecords.swap(records);
        return;
    }
    // The evaluated record whose outcome decides each dependant's.
    std::vector<int32_t> decider(n, -1);
    std::vector<bool> flipped(n, false);
    auto evaluatedBefore = [&](int32_t o, size_t j) {
        return o >= 0 && static_cast<size_t>(o) < j && data.roles[static_cast<size_t>(o)] == CompiledClassifierData::kEvaluated;
    };
    for (size_t j = 0; j < n; ++j) {
        const int32_t role = data.roles[j];
        if (role >= 0 && evaluatedBefore(role, j)) {
            decider[j] = role;
            flipped[j] = true;
        } else if (role <= CompiledClassifierData::sameAs(0) && evaluatedBefore(CompiledClassifierData::sameAs(role), j)) {
            decider[j] = CompiledClassifierData::sameAs(role);
        }
    }
    std::vector<double> sameWeights(n, 0.0), flippedWeights(n, 0.0);
    for (size_t j = 0; j < n; ++j) {
        if (decider[j] < 0)
            continue;
        (flipped[j] ? flippedWeights : sameWeights)[static_cast<size_t>(decider[j])] += list[j].alpha;
    }
    std::vector<double> remaining(n + 1, 0.0);
    for (size_t j = n; j-- > 0;) {
        const double a = list[j].alpha;
        double most = 0.0;
        if (decider[j] >= 0) {
            records[j].pendingIfFired = -list[j].alpha;
        } else {
            records[j].pendingIfFired = floatAtLeast(sameWeights[j]);
            records[j].pendingIfNot = floatAtLeast(flippedWeights[j]);
            most = std::max(a + sameWeights[j], flippedWeights[j]);
        }
        remaining[j] = remaining[j + 1] + most;
    }
    data.windowRecords.swap(records);
    // (1 + 2^-24)^m < 1 + m 2^-23 for m <= n additions; the double sums
    // (below 2n terms of at most twice the total each) err by far less than
    // the slack, which also covers subnormal steps.
    const double scale = 1.0 + static_cast<double>(n + 2) * 0x1p-23;
    const double slack = (remaining[0] + 1.0) * 0x1p-30;
    if (!(remaining[0] * scale + slack < 1e37))
        return;   // a score could leave the f32 range
    data.remaining.swap(remaining);
    data.boundScale = scale;
    data.boundSlack = slack;
}

// The roles of another scale's records that hold for these: a flipped copy
// or a same copy whose records are still that here; every other record is
// evaluated.
void checkRoles(const VqIntegralClassifier::FeatureList& list, const std::vector<int32_t>& planned,
                std::vector<int32_t>& roles)
{
    const size_t n = list.size();
    roles.assign(n, CompiledClassifierData::kEvaluated);
    for (size_t j = 0; j < n; ++j) {
        const int32_t role = planned[j];
        if (role >= 0 && static_cast<size_t>(role) < j) {
            if (isFlippedCopy(list[j], list[static_cast<size_t>(role)]))
                roles[j] = role;
        } else if (role <= CompiledClassifierData::sameAs(0)) {
            const int32_t o = CompiledClassifierData::sameAs(role);
            if (static_cast<size_t>(o) < j && roles[static_cast<size_t>(o)] == CompiledClassifierData::kEvaluated &&
                std::memcmp(&list[j], &list[static_cast<size_t>(o)], sizeof(VqIntegralFeature)) == 0)
                roles[j] = role;
        }
    }
}

} // namespace

void VqIntegralClassifier::compileForSingleWindows(int32_t scaleIndex, int32_t stride, CompiledClassifierData& data,
                                                   const CompiledClassifierData* rolesFrom) const
{
    data.stride = stride;
    data.scaleIndex = scaleIndex;
    data.classifierIndex = -1;
    data.steps.clear();
    const FeatureList& list = features->at(static_cast<size_t>(scaleIndex));
    data.types.assign(list.size(), 0);
    size_t total = 0;
    for (size_t k = 0; k < list.size(); ++k) {
        data.types[k] = list[k].typeId();
        total += static_cast<size_t>(kFeatureTypeTable[data.types[k]].rows * kFeatureTypeTable[data.types[k]].cols);
    }
    data.offsets.assign(total, 0);
    int32_t position = 0;
    for (const VqIntegralFeature& f : list)
        position = f.appendOffsets(stride, data, position);
    if (static_cast<size_t>(position) != total)
        throw std::logic_error("compiled offsets do not match the feature types");

    if (rolesFrom && rolesFrom->roles.size() == list.size()) {
        checkRoles(list, rolesFrom->roles, data.roles);
        planWindowRecords(list, data);
        return;
    }
    // The roles from the row evaluator's plan; its steps are not kept (every
    // record has offsets here).
    const std::vector<EvaluationStep> steps =
        planEvaluationSteps(list, rejectT, data.types, std::min(list.size(), rejectT.size()), minStdDevSqrd);
    data.roles.assign(list.size(), CompiledClassifierData::kEvaluated);
    for (const EvaluationStep& step : steps) {
        for (int32_t j = step.begin; j < step.end; ++j) {
            if (step.kind == EvaluationStep::kTestOnly)
                data.roles[static_cast<size_t>(j)] = CompiledClassifierData::kNeverFires;
            else if (step.kind == EvaluationStep::kMirror)
                data.roles[static_cast<size_t>(j)] = step.mirrorOf + (j - step.begin);
        }
    }
    // Records equal byte for byte to an earlier evaluated one (the tail's
    // copies of the stages) take its outcome.
    std::map<std::string, int32_t> firstOf;
    for (size_t j = 0; j < list.size(); ++j) {
        if (data.roles[j] != CompiledClassifierData::kEvaluated)
            continue;
        std::string key(reinterpret_cast<const char*>(&list[j]), sizeof(VqIntegralFeature));
        const auto found = firstOf.emplace(std::move(key), static_cast<int32_t>(j));
        if (!found.second)
            data.roles[j] = CompiledClassifierData::sameAs(found.first->second);
    }
    planWindowRecords(list, data);
}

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
// the caller's floor.
template <bool Bounded, bool Entries>
bool scoreWindow(const VqIntegralClassifier& c, const VqIntegralImage& image, const VqRestrictedBounds& bounds,
                 float& confidence, const CompiledClassifierData* compiled, double stopBelow)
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
    const bool useCompiled = compiled && compiled->steps.empty() && compiled->stride == stride &&
                             compiled->scaleIndex == index && compiled->types.size() >= static_cast<size_t>(n);
    const int32_t* offsets = useCompiled ? compiled->offsets.data() : nullptr;
    const int32_t* roles =
        useCompiled && compiled->roles.size() >= static_cast<size_t>(n) ? compiled->roles.data() : nullptr;
    // Per record scored: 1 fired, 2 tied. One buffer per thread, grown to
    // the largest classifier scored on it.
    thread_local std::vector<uint8_t> outcomes;
    if (roles && outcomes.size() < static_cast<size_t>(n)) {
        try {
            outcomes.resize(static_cast<size_t>(n));
        } catch (...) {
            roles = nullptr;   // never throws: scored without roles
        }
    }
    // With roles, each record is read from its small entry of the compiled
    // data, if it has them.
    const CompiledClassifierData::WindowRecord* const entries =
        roles && compiled->windowRecords.size() == static_cast<size_t>(n) ? compiled->windowRecords.data() : nullptr;
    static_assert(Entries || !Bounded, "the bound is read with the entries");
    if (Entries != (entries != nullptr))
        return scoreWindow<false, !Entries>(c, image, bounds, confidence, compiled, 0.0);
    if (Bounded && compiled->remaining.size() != static_cast<size_t>(n) + 1)
        return scoreWindow<false, Entries>(c, image, bounds, confidence, compiled, 0.0);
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
        int32_t type, role, corners;
        float threshold;
        if constexpr (Entries) {
            const CompiledClassifierData::WindowRecord& e = entries[k];
            type = e.type;
            role = e.role;
            corners = e.corners;
            threshold = e.threshold;
        } else {
            const VqIntegralFeature& record = records[k];
            if (!offsets)
                return static_cast<float>(record.sum(start, stride)) > record.threshold * sigma;
            type = types[k];
            role = roles ? roles[k] : CompiledClassifierData::kEvaluated;
            corners = kFeatureTypeTable[type].rows * kFeatureTypeTable[type].cols;
            threshold = record.threshold;
        }
        const int32_t* own = offsets;
        offsets += corners;
        const bool marked = Entries || roles;   // outcomes are kept
        if (role == CompiledClassifierData::kNeverFires) {
            outcome[k] = 0;
            return false;
        }
        if (role >= 0 && role < k && !(outcome[role] & 2)) {
            const bool fired = !(outcome[role] & 1);
            outcome[k] = static_cast<uint8_t>(fired);
            return fired;
        }
        const int32_t same = CompiledClassifierData::sameAs(role);   // the inverse mapping
        if (role <= CompiledClassifierData::sameAs(0) && same < k) {
            outcome[k] = outcome[same];
            return outcome[same] & 1;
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
                                    float& confidence, const CompiledClassifierData* compiled) const
{
    return scoreWindow<false, false>(*this, image, bounds, confidence, compiled, 0.0);
}

bool VqIntegralClassifier::evaluateAbove(const VqIntegralImage& image, const VqRestrictedBounds& bounds, float floor,
                                         float& confidence, const CompiledClassifierData* compiled) const
{
    const double stopBelow = rawScoreNeeded(*this, floor);
    const bool passed = stopBelow > 0.0 && compiled && compiled->boundScale > 0.0
                            ? scoreWindow<true, true>(*this, image, bounds, confidence, compiled, stopBelow)
                            : scoreWindow<false, false>(*this, image, bounds, confidence, compiled, 0.0);
    return passed && confidence > floor;
}

} // namespace DetectionUtils
