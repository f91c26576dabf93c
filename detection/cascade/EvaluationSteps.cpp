#include "detection/cascade/EvaluationSteps.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "detection/cascade/CornerPatterns.h"

namespace DetectionUtils {

namespace {

bool sameBits(float a, float b)
{
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// A weight-0 record whose threshold no corner sum can exceed at a window of
// sigma >= 1: float(value) <= 2^31 <= threshold <= threshold * sigma.
bool neverFires(const VqIntegralFeature& f, double minStdDevSqrd)
{
    return f.alpha == 0.0f && f.threshold >= 2147483648.0f && minStdDevSqrd >= 1.0;
}

struct Block {
    size_t stage;    // first record of the mirrored run
    size_t copies;   // first record of the block
    size_t length;
};

// The mirror blocks, in record order, none reaching back before the end of
// the one before.
std::vector<Block> findBlocks(const std::vector<VqIntegralFeature>& records, const std::vector<float>& rejectT,
                              size_t n)
{
    std::vector<Block> blocks;
    size_t claimed = 0;
    for (size_t b = 1; b < n;) {
        if (records[b - 1].alpha != 0.0f || !(rejectT[b] <= 0.0f)) {
            ++b;
            continue;
        }
        size_t gap = 0;
        while (gap < b && records[b - 1 - gap].alpha == 0.0f)
            ++gap;
        size_t untested = 0;
        while (b + untested < n && rejectT[b + untested] <= 0.0f)
            ++untested;
        const size_t before = b - gap;   // records that could be the stage
        size_t length = std::min(untested, before > claimed ? before - claimed : 0);
        for (; length > 0; --length) {
            const size_t s = before - length;
            size_t i = 0;
            while (i < length && isFlippedCopy(records[b + i], records[s + i]))
                ++i;
            if (i == length)
                break;
        }
        if (length == 0) {
            ++b;
            continue;
        }
        blocks.push_back(Block{before - length, b, length});
        claimed = b + length;
        b = claimed + 1;
    }
    return blocks;
}

} // namespace

bool isFlippedCopy(const VqIntegralFeature& copy, const VqIntegralFeature& orig)
{
    if (!sameBits(copy.alpha, orig.alpha) || !sameBits(copy.threshold, -orig.threshold))
        return false;
    if (copy.x0 != orig.x0 || copy.rows != orig.rows || copy.cols != orig.cols)
        return false;
    if (orig.rows < 2 || orig.rows > 6 || orig.cols < 2 || orig.cols > 6)
        return false;
    for (int32_t k = 0; k + 1 < orig.cols; ++k)
        if (copy.colOffsets[k] != orig.colOffsets[k])
            return false;
    for (int32_t r = 0; r < orig.rows; ++r) {
        const int32_t pc = copy.rowPattern[r], po = orig.rowPattern[r];
        if (copy.rowY[r] != orig.rowY[r] || pc < 0 || pc >= kCornerPatternCount || po < 0 ||
            po >= kCornerPatternCount)
            return false;
        if (kCornerPatternTable[pc].count != kCornerPatternTable[po].count)
            return false;
        for (int32_t k = 0; k < kMaxCornersPerRow; ++k)
            if (kCornerPatternTable[pc].coeffs[k] != -kCornerPatternTable[po].coeffs[k])
                return false;
    }
    return true;
}

bool scoresAreExact(const std::vector<VqIntegralFeature>& records, size_t n, const std::vector<bool>& paired)
{
    int lowest = 1 << 20;
    double total = 0.0;
    for (size_t j = 0; j < n; ++j) {
        const float a = records[j].alpha;
        if (!std::isfinite(a) || a < 0.0f)
            return false;
        if (a == 0.0f || (j < paired.size() && paired[j]))
            continue;
        int e = 0;
        const double m = std::frexp(static_cast<double>(a), &e);   // a = m * 2^e, 0.5 <= m < 1
        int64_t mantissa = static_cast<int64_t>(std::ldexp(m, 24));
        int low = e - 24;
        while ((mantissa & 1) == 0) {
            mantissa >>= 1;
            ++low;
        }
        lowest = std::min(lowest, low);
        total += static_cast<double>(a);
    }
    // The total is exact in double: its terms are multiples of 2^lowest and
    // there are far fewer than 2^29 of them, each below 2^(lowest + 24).
    return total == 0.0 || total < std::ldexp(1.0, lowest + 24);
}

std::vector<EvaluationStep> planEvaluationSteps(const std::vector<VqIntegralFeature>& records,
                                                const std::vector<float>& rejectT, const std::vector<int32_t>& types,
                                                size_t n, double minStdDevSqrd)
{
    n = std::min({n, records.size(), rejectT.size(), types.size()});
    for (size_t j = 0; j < n; ++j)
        if (types[j] < 0 || types[j] >= kFeatureTypeCount)
            return {};   // the evaluator reports the bad type in order
    // A record and its flipped copy never both fire, so together they add
    // at most one weight: the copies' weights stay out of the bound, and
    // the copies must then carry the weights of their originals (checked by
    // isFlippedCopy) for their own weights to be covered.
    std::vector<Block> blocks = findBlocks(records, rejectT, n);
    std::vector<bool> paired(n, false);
    for (const Block& block : blocks)
        for (size_t i = 0; i < block.length; ++i)
            paired[block.copies + i] = true;
    if (!scoresAreExact(records, n, paired)) {
        blocks.clear();
        paired.assign(n, false);
    }
    std::vector<size_t> offsetAt(n + 1, 0);
    for (size_t j = 0; j < n; ++j) {
        const int32_t t = types[j];
        offsetAt[j + 1] =
            offsetAt[j] + (paired[j] ? 0 : static_cast<size_t>(kFeatureTypeTable[t].rows * kFeatureTypeTable[t].cols));
    }

    std::vector<EvaluationStep> steps;
    auto add = [&](int32_t kind, size_t begin, size_t end, bool watchTies) {
        if (begin >= end)
            return;
        if (!steps.empty()) {
            EvaluationStep& last = steps.back();
            if (last.kind == kind && kind != EvaluationStep::kMirror && last.end == static_cast<int32_t>(begin) &&
                last.watchTies == watchTies) {
                last.end = static_cast<int32_t>(end);
                return;
            }
        }
        EvaluationStep step;
        step.kind = kind;
        step.begin = static_cast<int32_t>(begin);
        step.end = static_cast<int32_t>(end);
        step.offsetBegin = static_cast<int32_t>(offsetAt[begin]);
        step.watchTies = watchTies;
        steps.push_back(step);
    };
    // Records one by one as kEvaluate or kTestOnly runs.
    auto addRecords = [&](size_t begin, size_t end, bool watchTies) {
        for (size_t j = begin; j < end; ++j)
            add(neverFires(records[j], minStdDevSqrd) ? EvaluationStep::kTestOnly : EvaluationStep::kEvaluate, j,
                j + 1, watchTies);
    };

    size_t next = 0;
    for (const Block& block : blocks) {
        addRecords(next, block.stage, false);
        // A step of its own for the stage, so that its scores are kept.
        EvaluationStep start;
        start.kind = EvaluationStep::kEvaluate;
        start.begin = start.end = static_cast<int32_t>(block.stage);
        start.offsetBegin = static_cast<int32_t>(offsetAt[block.stage]);
        start.stageStart = true;
        start.watchTies = true;   // the stage's first records join it
        steps.push_back(start);
        addRecords(block.stage, block.stage + block.length, true);
        addRecords(block.stage + block.length, block.copies, false);
        double sum = 0.0;
        for (size_t j = block.stage; j < block.stage + block.length; ++j)
            sum += static_cast<double>(records[j].alpha);
        EvaluationStep mirror;
        mirror.kind = EvaluationStep::kMirror;
        mirror.begin = static_cast<int32_t>(block.copies);
        mirror.end = static_cast<int32_t>(block.copies + block.length);
        mirror.offsetBegin = static_cast<int32_t>(offsetAt[block.stage]);
        mirror.mirrorOf = static_cast<int32_t>(block.stage);
        mirror.weightSum = static_cast<float>(sum);
        steps.push_back(mirror);
        next = block.copies + block.length;
    }
    addRecords(next, n, false);
    return steps;
}

} // namespace DetectionUtils
