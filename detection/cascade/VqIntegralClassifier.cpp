/*
 * Compiles features into one record list per scale, then turns one scale's list into the flat data
 * that the row evaluator and the single-window evaluator read for a given image stride. The lists
 * must have their length from resizeFeatures before compileFeature fills them, and mirror works on
 * records already compiled. compileForImage and compileForSingleWindows only read the records and
 * rejection bounds, and both take their shortcuts from planEvaluationSteps. Those shortcuts are
 * proven from the record contents, so data built before a change to the records no longer
 * describes them.
 */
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

namespace DetectionUtils {

VqIntegralClassifier::VqIntegralClassifier() : features(new ScaleFeatureLists()) {}

// factor restarts at 0 instead of following the source, and the reference-count base is
// default-constructed, so the source's count is not carried into the new object.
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

// Keeps every scale's list and rejectT at one common length, because record j and rejectT[j]
// belong together. A negative n empties them. Added rejection bounds are 0, which means no
// rejection test.
void VqIntegralClassifier::resizeFeatures(int32_t n)
{
    const size_t count = n < 0 ? 0 : static_cast<size_t>(n);
    for (FeatureList& list : *features)
        list.resize(count);
    rejectT.resize(count);
}

// Writes record j of every scale from one description whose bounds are in window coordinates at
// scale 1. An index out of range changes nothing.
void VqIntegralClassifier::compileFeature(int32_t j, float alpha, float threshold, const IntRect& bounds,
                                          int32_t shape, int32_t parity, float reject)
{
    const CScaleDomain& dom = *domain;
    if (j < 0 || j >= featureCount()) {
        debugStop();
        return;
    }
    // The smaller count keeps s valid for both the domain's scales and the feature lists.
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
    // The rejection bound is compared with a score, not with a corner sum, so one value serves all
    // scales.
    rejectT[static_cast<size_t>(j)] = reject;
}

void VqIntegralClassifier::mirror()
{
    const CScaleDomain& dom = *domain;
    const size_t scales = std::min(dom.scales.size(), features->size());
    for (size_t s = 0; s < scales; ++s) {
        // Each scale has its own rounded window width, and its records must be reflected within
        // that width, not within the unscaled one.
        const int32_t W = roundHalfAway(winSize.x * dom.scales[s]);
        for (VqIntegralFeature& f : (*features)[s])
            f.mirror(W);
    }
    // Pixel x goes to width - 1 - x: in a window 20 wide, 0 becomes 19 and 19 becomes 0. The width
    // is the skin-tone analyzer's own, independent of the scales above.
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
    // planned has to be taken before this assignment; afterwards the index would always match, and
    // another classifier at the same scale would inherit a foreign plan.
    data.classifierIndex = classifierIndex;
    const FeatureList& list = features->at(static_cast<size_t>(scaleIndex));
    const size_t n = list.size();
    // types never shrinks here, so it may be longer than n; that is why the planner gets an
    // explicit record count.
    const bool fresh = data.types.size() < n;
    if (!planned) {
        // While the plan is being rebuilt the data counts as unplanned, so an exception midway
        // cannot leave a half-built plan that a later call would reuse.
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
    // Derived from the steps on each call, since a kept plan still needs its offsets rewritten for
    // the new stride.
    for (const EvaluationStep& step : data.steps)
        if (step.kind == EvaluationStep::kMirror)
            for (int32_t j = step.begin; j < step.end; ++j)
                mirrored[static_cast<size_t>(j)] = true;
    size_t total = 0;
    for (size_t k = 0; k < n; ++k)
        if (!mirrored[k])
            total += static_cast<size_t>(list[k].rows < 0 ? 0 : list[k].rows) *
                     static_cast<size_t>(list[k].cols < 0 ? 0 : list[k].cols);
    // The old buffer is let go before reserving, so growing does not have to copy offsets that are
    // about to be rewritten.
    if (fresh) {
        data.offsets.clear();
        data.offsets.shrink_to_fit();
        data.offsets.reserve(total);
    }
    // The buffer only grows; after a smaller list, entries from total onwards are leftovers that
    // no step refers to.
    if (data.offsets.size() < total)
        data.offsets.resize(total);
    // Offsets must be packed in record order with mirrored records left out, as the plan's
    // offsetBegin assumes. With 6 corners, a mirrored record and then 9 corners, the third record
    // starts at 6.
    int32_t position = 0;
    for (size_t k = 0; k < n; ++k)
        if (!mirrored[k])
            position = list[k].appendOffsets(stride, data.offsets, position);
}

namespace {

// A float at or above v.
float floatAtLeast(double v)
{
    // The cast rounds to nearest and can fall below v: 16777217 becomes 16777216, and nextafter
    // then gives 16777218.
    const float f = static_cast<float>(v);
    return static_cast<double>(f) < v ? std::nextafter(f, INFINITY) : f;
}

// The single-window entries of the records (see SingleWindowData.h),
// from their roles and types, and the bound of the early exit: none unless
// every weight is finite and not negative (then a score only grows, and each
// f32 addition rounds it up by at most half a unit in its last place).
void planWindowRecords(const VqIntegralClassifier::FeatureList& list, SingleWindowData& data)
{
    // Cleared first, so each early return below leaves a consistent state: no entries, or entries
    // without a bound.
    data.windowRecords.clear();
    data.remaining.clear();
    data.boundScale = 0.0;
    data.boundSlack = 0.0;
    const size_t n = list.size();
    // The limit on n keeps the rounding factor computed below at no more than about 1.5.
    if (data.roles.size() != n || data.types.size() != n || n >= (size_t(1) << 22))
        return;
    std::vector<WindowRecord> records(n);
    for (size_t j = 0; j < n; ++j) {
        WindowRecord& r = records[j];
        r.threshold = list[j].threshold;
        r.alpha = list[j].alpha;
        r.role = data.roles[j].kind;
        r.of = data.roles[j].of;
        r.type = static_cast<uint8_t>(data.types[j]);
        r.corners = static_cast<int16_t>(kFeatureTypeTable[data.types[j]].rows * kFeatureTypeTable[data.types[j]].cols);
    }
    bool bounded = true;
    for (const VqIntegralFeature& f : list)
        bounded = bounded && std::isfinite(f.alpha) && f.alpha >= 0.0f;
    // The entries remain usable for scoring; with zero pending changes and boundScale 0 there is
    // just no early exit.
    if (!bounded) {
        data.windowRecords.swap(records);
        return;
    }
    // The evaluated record whose outcome decides each dependant's.
    std::vector<int32_t> decider(n, -1);
    std::vector<bool> flipped(n, false);
    auto evaluatedBefore = [&](int32_t o, size_t j) {
        return o >= 0 && static_cast<size_t>(o) < j && data.roles[static_cast<size_t>(o)].kind == RecordRole::kEvaluated;
    };
    // A copy gets a decider only if its original comes earlier and is itself evaluated. Any other
    // copy is counted as an independent record, which can only loosen the bound.
    for (size_t j = 0; j < n; ++j) {
        const RecordRole role = data.roles[j];
        if (role.kind == RecordRole::kFlippedCopy && evaluatedBefore(role.of, j)) {
            decider[j] = role.of;
            flipped[j] = true;
        } else if (role.kind == RecordRole::kSameAs && evaluatedBefore(role.of, j)) {
            decider[j] = role.of;
        }
    }
    std::vector<double> sameWeights(n, 0.0), flippedWeights(n, 0.0);
    for (size_t j = 0; j < n; ++j) {
        if (decider[j] < 0)
            continue;
        (flipped[j] ? flippedWeights : sameWeights)[static_cast<size_t>(decider[j])] += list[j].alpha;
    }
    std::vector<double> remaining(n + 1, 0.0);
    // Runs backwards because each entry builds on the next. Take weight 0.5, its flipped copy,
    // then an unrelated 0.25: remaining becomes 0.75, 0.25, 0.25, 0. The copy adds nothing of its
    // own, as its weight is covered by the first record's maximum.
    for (size_t j = n; j-- > 0;) {
        const double a = list[j].alpha;
        double most = 0.0;
        if (decider[j] >= 0) {
            // The decider already put this weight into pending, so firing moves it from pending to
            // the score. The decider's sum was rounded up and this is exact, so pending does not
            // fall short.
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
    // The negated comparison also catches an infinite or NaN total. The window entries are already
    // stored by then, but boundScale is still 0.
    if (!(remaining[0] * scale + slack < 1e37))
        return;   // a score could leave the f32 range
    // Set together and last, so a nonzero boundScale implies that remaining has its n + 1 entries.
    data.remaining.swap(remaining);
    data.boundScale = scale;
    data.boundSlack = slack;
}

// The roles of another scale's records that hold for these: a flipped copy
// or a same copy whose records are still that here; every other record is
// evaluated.
void checkRoles(const VqIntegralClassifier::FeatureList& list, const std::vector<RecordRole>& planned,
                std::vector<RecordRole>& roles)
{
    // planned must hold one role per record, which the caller checks by size.
    const size_t n = list.size();
    roles.assign(n, RecordRole{});
    for (size_t j = 0; j < n; ++j) {
        const RecordRole role = planned[j];
        // Never-fires roles have of = -1 and are dropped here too: whether they hold depends on
        // this scale's threshold. Such a record is then simply scored.
        if (role.of < 0 || static_cast<size_t>(role.of) >= j)
            continue;
        const VqIntegralFeature& o = list[static_cast<size_t>(role.of)];
        if (role.kind == RecordRole::kFlippedCopy) {
            if (isFlippedCopy(list[j], o))
                roles[j] = role;
        } else if (role.kind == RecordRole::kSameAs) {
            if (roles[static_cast<size_t>(role.of)].kind == RecordRole::kEvaluated &&
                std::memcmp(&list[j], &o, sizeof(VqIntegralFeature)) == 0)
                roles[j] = role;
        }
    }
}

} // namespace

// Unlike compileForImage, this gives flipped copies offsets as well, since a copy must be scored
// itself when its original tied. With rolesFrom, planning is replaced by rechecking another
// scale's roles against this scale's records.
void VqIntegralClassifier::compileForSingleWindows(int32_t scaleIndex, int32_t stride, SingleWindowData& data,
                                                   const SingleWindowData* rolesFrom) const
{
    data.stride = stride;
    data.scaleIndex = scaleIndex;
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
        position = f.appendOffsets(stride, data.offsets, position);
    // The evaluator advances by the corner count of each type; a record whose own grid differed
    // would shift the offsets of all records after it.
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
    // Records that no step covers, including all of them when the plan is empty, stay evaluated.
    data.roles.assign(list.size(), RecordRole{});
    // Copies pair up by position: in a mirror step beginning at 40 with mirrorOf 10, record 43
    // follows record 13. Stage-start steps are empty ranges and assign nothing.
    for (const EvaluationStep& step : steps) {
        for (int32_t j = step.begin; j < step.end; ++j) {
            if (step.kind == EvaluationStep::kTestOnly)
                data.roles[static_cast<size_t>(j)] = RecordRole{RecordRole::kNeverFires, -1};
            else if (step.kind == EvaluationStep::kMirror)
                data.roles[static_cast<size_t>(j)] = RecordRole{RecordRole::kFlippedCopy, step.mirrorOf + (j - step.begin)};
        }
    }
    // Records equal byte for byte to an earlier evaluated one (the tail's
    // copies of the stages) take its outcome.
    std::map<std::string, int32_t> firstOf;
    // Only evaluated records enter the map, and emplace keeps the first. If 5, 20 and 31 are
    // equal, both 20 and 31 name 5, so there are no chains to follow.
    for (size_t j = 0; j < list.size(); ++j) {
        if (data.roles[j].kind != RecordRole::kEvaluated)
            continue;
        // The explicit length keeps zero bytes in the key. Records that differ in any byte, even
        // 0.0f against -0.0f, just stay evaluated.
        std::string key(reinterpret_cast<const char*>(&list[j]), sizeof(VqIntegralFeature));
        const auto found = firstOf.emplace(std::move(key), static_cast<int32_t>(j));
        if (!found.second)
            data.roles[j] = RecordRole{RecordRole::kSameAs, found.first->second};
    }
    // Must come last, as it reads the final roles and types.
    planWindowRecords(list, data);
}

} // namespace DetectionUtils
