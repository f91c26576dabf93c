#include "detection/cascade/EvaluateSequence.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "detection/base/EngineMath.h"
#include "detection/cascade/FeatureKernels.h"
#include "detection/cascade/VqIntegralClassifier.h"

namespace DetectionUtils {

void EvaluateSequence(const VqIntegralClassifier& classifier, const IntPoint& position, int32_t count,
                      const SearchContext& context, std::vector<EvaluateSequenceHit>& output)
{
    // A bad count returns quietly here, whereas EvaluateSegments throws for it.
    if (count < 1 || count > kMaxSequenceWindows)
        return;
    const RowSegment segment{position, count};
    EvaluateSegments(classifier, &segment, 1, context, output);
}

void EvaluateSegments(const VqIntegralClassifier& classifier, const RowSegment* segments, int32_t segmentCount,
                      const SearchContext& context, std::vector<EvaluateSequenceHit>& output)
{
    const VqIntegralImage& image = *context.integralImage;
    if (!context.compiled)
        throw "Dereferencing NULL";
    const CompiledClassifierData& compiled = *context.compiled;
    const int32_t stride = image.stride();
    const int32_t scaleIndex = context.scale.index;
    if (compiled.stride != stride || compiled.scaleIndex != scaleIndex)
        throw std::logic_error("compiled features do not match the image or scale");

    const double s = context.scale.value();
    const int32_t w = roundHalfAway(classifier.winSize.x * s);
    const int32_t h = roundHalfAway(classifier.winSize.y * s);
    const int32_t stepX = context.step.x;

    // Every window of the call must lie inside the tables; the windows of
    // the segments get indices one after the other, with one left out after
    // each segment (so that no two segments' windows are neighbours).
    int32_t indices = 0;
    for (int32_t g = 0; g < segmentCount; ++g) {
        const RowSegment& seg = segments[g];
        if (seg.count < 1 || seg.count > kMaxSequenceWindows || indices + seg.count > kMaxSegmentIndices)
            throw std::logic_error("row segments out of range");
        const int64_t lastX = int64_t(seg.position.x) + int64_t(seg.count - 1) * stepX;
        const int64_t minX = std::min<int64_t>(seg.position.x, lastX);
        const int64_t maxX = std::max<int64_t>(seg.position.x, lastX);
        if (w <= 0 || h <= 0 || minX < 0 || seg.position.y < 0 || maxX + w >= image.tableWidth() ||
            int64_t(seg.position.y) + h >= image.tableHeight())
            throw std::out_of_range("window outside the integral image");
        indices += seg.count + 1;
    }

    const auto& lists = *classifier.features;
    const VqIntegralClassifier::FeatureList& records = lists.at(static_cast<size_t>(scaleIndex));
    const size_t n = std::min({records.size(), classifier.rejectT.size(), compiled.types.size()});

    // The live windows, ascending; at (each window's top-left sums
    // element) and windows (sigma and score) are indexed by window.
    int32_t live[kSegmentArraySize];
    const int32_t* at[kSegmentArraySize];
    WindowScore windows[kSegmentArraySize];

    const int32_t* sums = image.sums.data();
    const double* squares = image.squares.data();
    const int64_t hs = int64_t(h) * stride;
    const float inv = 1.0f / static_cast<float>(w * h);

    // Window statistics and the live list.
    int32_t liveCount = 0;
    int32_t index = 0;
    for (int32_t g = 0; g < segmentCount; ++g, ++index) {
        const RowSegment& seg = segments[g];
        const int64_t P0 = int64_t(seg.position.y) * stride + seg.position.x;
        for (int32_t c = 0; c < seg.count; ++c, ++index) {
            const int64_t P = P0 + int64_t(c) * stepX;
            at[index] = sums + P;
            const uint32_t S = static_cast<uint32_t>(
                wrapAdd(wrapSub(wrapSub(sums[P + hs + w], sums[P + w]), sums[P + hs]), sums[P]));
            const double Q = ((squares[P] - squares[P + w]) - squares[P + hs]) + squares[P + hs + w];
            const float mean = static_cast<float>(S) * inv;
            const float meanSq = mean * mean;
            const float var = static_cast<float>(Q * static_cast<double>(inv) - static_cast<double>(meanSq));
            windows[index].score = 0.0f;
            if (static_cast<double>(var) >= classifier.minStdDevSqrd) {
                windows[index].sigma = std::sqrt(var);
                live[liveCount++] = index;
            }
        }
    }

    FeatureStep feature;
    feature.at = at;
    // The offsets of a record of the type at entry offsetPos, which moves on
    // past them.
    auto nextOffsets = [&](int32_t type, size_t& offsetPos) {
        if (type < 0 || type >= kFeatureTypeCount)
            throw "unrecognized feature type";
        const size_t corners =
            static_cast<size_t>(kFeatureTypeTable[type].rows) * static_cast<size_t>(kFeatureTypeTable[type].cols);
        if (offsetPos + corners > compiled.offsets.size())
            throw std::logic_error("compiled offsets too short");
        const int32_t* offsets = compiled.offsets.data() + offsetPos;
        offsetPos += corners;
        return offsets;
    };
    // Records [from, to) one after the other over the windows list[0 ..
    // count), their offsets from entry offsetPos on; answers the windows left.
    auto evaluateRecords = [&](size_t from, size_t to, size_t offsetPos, int32_t* list, int32_t count,
                               uint8_t* marks) {
        feature.ties = marks;
        for (size_t j = from; j < to && count > 0; ++j) {
            const int32_t type = compiled.types[j];
            feature.offsets = nextOffsets(type, offsetPos);

            const float reject = classifier.rejectT[j];
            feature.rejectBound = reject > context.acceptCap ? context.acceptCap : reject;
            feature.alpha = records[j].alpha;
            feature.threshold = records[j].threshold;
            count = kFeatureStepKernels[type](feature, list, count, windows);
        }
        return count;
    };

    // The records of a mirror block over the windows list[0 .. count): each
    // corner sum is the negated one of the record it mirrors (through that
    // record's offsets), compared with the block record's own threshold. A
    // mirror block never drops a window.
    auto evaluateMirrorRecords = [&](const EvaluationStep& step, const int32_t* list, int32_t count) {
        size_t offsetPos = static_cast<size_t>(step.offsetBegin);
        for (int32_t j = step.begin; j < step.end; ++j) {
            const size_t orig = static_cast<size_t>(step.mirrorOf) + static_cast<size_t>(j - step.begin);
            const int32_t type = compiled.types[orig];
            const int32_t* offsets = nextOffsets(type, offsetPos);
            const VqIntegralFeature& record = records[static_cast<size_t>(j)];
            for (int32_t k = 0; k < count; ++k) {
                const int32_t i = list[k];
                const uint32_t sum = static_cast<uint32_t>(kFeatureSumKernels[type](at[i], offsets));
                const int32_t value = static_cast<int32_t>(0u - sum);
                windows[i].score +=
                    weightIf(static_cast<float>(value) > record.threshold * windows[i].sigma, record.alpha);
            }
        }
    };

    if (compiled.steps.empty()) {
        liveCount = evaluateRecords(0, n, 0, live, liveCount, nullptr);
    } else {
        // The planned walk (EvaluationSteps.h): the same scores and windows.
        float start[kSegmentArraySize];      // scores at the last stage start
        uint8_t ties[kSegmentArraySize];     // windows a mirror block must evaluate
        int32_t tied[kSegmentArraySize];
        for (const EvaluationStep& step : compiled.steps) {
            if (liveCount == 0)
                break;
            if (step.begin < 0 || step.end < step.begin || static_cast<size_t>(step.end) > n)
                throw std::logic_error("evaluation steps do not match the records");
            const size_t begin = static_cast<size_t>(step.begin), end = static_cast<size_t>(step.end);
            if (step.kind == EvaluationStep::kTestOnly) {
                bool test = false;
                float bound = 0.0f;
                for (size_t j = begin; j < end; ++j) {
                    const float reject = classifier.rejectT[j];
                    const float thr = reject > context.acceptCap ? context.acceptCap : reject;
                    if (thr > 0.0f && (!test || thr > bound)) {
                        bound = thr;
                        test = true;
                    }
                }
                if (test) {
                    int32_t kept = 0;
                    for (int32_t k = 0; k < liveCount; ++k) {
                        live[kept] = live[k];
                        kept += static_cast<int32_t>(!(bound > windows[live[k]].score));
                    }
                    liveCount = kept;
                }
            } else if (step.kind == EvaluationStep::kMirror) {
                int32_t tiedCount = 0;
                for (int32_t k = 0; k < liveCount; ++k) {
                    const int32_t i = live[k];
                    if (ties[i])
                        tied[tiedCount++] = i;
                    else
                        windows[i].score = start[i] + step.weightSum;
                }
                if (tiedCount > 0)
                    evaluateMirrorRecords(step, tied, tiedCount);
            } else {
                if (step.stageStart) {
                    for (int32_t k = 0; k < liveCount; ++k) {
                        start[live[k]] = windows[live[k]].score;
                        ties[live[k]] = 0;
                    }
                }
                liveCount = evaluateRecords(begin, end, static_cast<size_t>(step.offsetBegin), live, liveCount,
                                            step.watchTies ? ties : nullptr);
            }
        }
    }

    // Report the live windows; of two live neighbours only the higher one.
    const double a = classifier.logisticFit.y;
    const double b = classifier.logisticFit.x;
    auto report = [&](int32_t i) {
        EvaluateSequenceHit hit;
        hit.confidence = static_cast<float>(1.0 / (1.0 + std::exp(-(static_cast<double>(windows[i].score) * a + b))));
        hit.bounds = VqRestrictedBounds(classifier.winSize, context.scale,
                                        IntPoint(static_cast<int32_t>((at[i] - sums) % stride),
                                                 static_cast<int32_t>((at[i] - sums) / stride)));
        hit.detectorId = context.detectorId;
        output.push_back(hit);
    };
    for (int32_t k = 0; k < liveCount;) {
        const int32_t i = live[k];
        if (k + 1 < liveCount && live[k + 1] == i + 1) {
            if (windows[i].score > windows[i + 1].score) {
                report(i);
                k += 2;
            } else {
                k += 1;
            }
        } else {
            report(i);
            k += 1;
        }
    }
}

} // namespace DetectionUtils
