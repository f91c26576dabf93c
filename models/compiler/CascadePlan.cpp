/*
 * Turns a staged cascade of stumps into one flat, ordered list of weighted features for a single
 * running score, with reject bounds along the way. mapStumps rewrites each two-leaf stump as a
 * constant plus a weight gained when it fires; planCascade then sorts the stumps, rounds their
 * weights to a shared power-of-two quantum and lays out the stages. Each stage but the last is
 * followed by its own stumps with flipped parity, which brings the score to a value known in
 * advance, the base of the next stage. Tail entries after the last stage add the evidence, with
 * plain or fitted weights.
 */
#include "models/compiler/CascadePlan.h"

#include <algorithm>
#include <cmath>

#include "models/compiler/ModelCompileError.h"
#include "models/compiler/ShapeMatch.h"

namespace VexluneModels {

namespace {

// One stump in the engine's terms before quantisation.
struct MappedStump {
    ShapeMatch match;
    double threshold = 0.0;
    int parity = 1;
    double alpha = 0.0;
    double constant = 0.0;
    // Position in the cascade's own stage; it survives the later sort by weight, and fitted tail
    // weights are looked up by it.
    int weak = 0;
};

// A float carries 24 significant bits, so whole multiples of the quantum below 2^24 of them are
// held and summed without rounding.
constexpr int kMantissaBits = 24;
constexpr float kNeverFires = 1.0e30f;

double roundToQuantum(double v, double q) { return std::round(v / q) * q; }
double ceilToQuantum(double v, double q) { return std::ceil(v / q) * q; }

// Keeps the cascade's stage and stump order. Any stump that cannot be expressed throws, with its
// stage and index in the message.
std::vector<std::vector<MappedStump>> mapStumps(const OpenCvCascade& cascade)
{
    const int W = cascade.width, H = cascade.height;
    std::vector<std::vector<MappedStump>> stages;
    for (size_t k = 0; k < cascade.stages.size(); ++k) {
        const CascadeStage& stage = cascade.stages[k];
        std::vector<MappedStump> out;
        for (size_t i = 0; i < stage.weak.size(); ++i) {
            const CascadeWeakClassifier& weak = stage.weak[i];
            std::string where = "stage " + std::to_string(k) + " weak classifier " + std::to_string(i);
            // A child above 0 is another node; 0 or below is a leaf, its index negated, so -1
            // selects leaves[1].
            if (!weak.isStump() || weak.nodes[0].left > 0 || weak.nodes[0].right > 0)
                throw ModelCompileError(where + ": a tree of " + std::to_string(weak.nodes.size()) +
                                        " nodes is not a stump");
            const CascadeNode& node = weak.nodes[0];
            MappedStump s;
            s.weak = static_cast<int>(i);
            try {
                s.match = matchHaarFeature(cascade.features[static_cast<size_t>(node.featureIndex)]);
            } catch (const ModelCompileError& e) {
                throw ModelCompileError(where + ", feature " + std::to_string(node.featureIndex) + ": " +
                                        e.what());
            }
            s.threshold = engineThreshold(node.threshold, s.match.sign, W, H,
                                          shapeAreaFactor(s.match.shape, s.match.bounds));
            const double L = weak.leaves[static_cast<size_t>(-node.left)];
            const double R = weak.leaves[static_cast<size_t>(-node.right)];
            // The smaller leaf becomes the constant and the difference the weight, so alpha is
            // never negative. With L = -0.5 and R = 0.8 the stump is -0.5 plus 1.3 when the right
            // branch is taken; with the leaves swapped it fires on the left, hence the opposite
            // parity.
            if (R >= L) {  // fires on the right branch
                s.parity = s.match.sign;
                s.alpha = R - L;
                s.constant = L;
            } else {       // fires on the left branch
                s.parity = -s.match.sign;
                s.alpha = L - R;
                s.constant = R;
            }
            out.push_back(s);
        }
        stages.push_back(std::move(out));
    }
    return stages;
}

// Highest possible final score: the base of the last stage plus its full
// weight is the weight of every stage once; the tail adds the size of every
// tail weight.
double highestScore(const std::vector<std::vector<double>>& alphas, const std::vector<double>& tail)
{
    double total = 0.0;
    for (const auto& stage : alphas)
        for (double a : stage)
            total += a;
    for (double t : tail)
        total += std::fabs(t);
    return total;
}

} // namespace

// Rescales by the window area less a one-pixel border on each side, divided by the shape's area
// factor. For a 24x24 window, threshold 0.01, sign -1 and factor 2 the result is -0.01 * 484 / 2 =
// -2.42.
double engineThreshold(double openCvThreshold, int sign, int windowWidth, int windowHeight, int areaFactor)
{
    const double innerArea = static_cast<double>(windowWidth - 2) * (windowHeight - 2);
    return sign * openCvThreshold * innerArea / areaFactor;
}

// Without fitted weights the tail has a single offset and repeats each stump with its own weight.
// Fitted weights must match the cascade stage by stage and stump by stump, otherwise this throws.
CascadePlan planCascade(const OpenCvCascade& cascade, const TailWeights* fitted)
{
    const std::vector<std::vector<double>>* tailWeights = fitted ? &fitted->weights : nullptr;
    const std::vector<TailShift> shifts = fitted ? fitted->shifts : std::vector<TailShift>{TailShift{}};
    const size_t shiftedFrom = fitted ? fitted->shiftedFrom : 0;
    std::vector<std::vector<MappedStump>> mapped = mapStumps(cascade);
    const size_t K = mapped.size();
    if (tailWeights) {
        if (tailWeights->size() != K)
            throw ModelCompileError("tail weights for " + std::to_string(tailWeights->size()) + " stages, the cascade has " +
                                    std::to_string(K));
        for (size_t k = 0; k < K; ++k)
            if ((*tailWeights)[k].size() != mapped[k].size())
                throw ModelCompileError("stage " + std::to_string(k) + ": tail weights for " +
                                        std::to_string((*tailWeights)[k].size()) + " weak classifiers, the stage has " +
                                        std::to_string(mapped[k].size()));
    }
    // A stage passes on the sum of its fired weights, whatever their order:
    // the heaviest first lets the bounds reject a failing window soonest.
    for (auto& stage : mapped)
        std::stable_sort(stage.begin(), stage.end(),
                         [](const MappedStump& a, const MappedStump& b) { return a.alpha > b.alpha; });

    // The quantum: the smallest power of two for which the highest score,
    // with weights rounded to it, stays below 2^24 quanta.
    std::vector<std::vector<double>> raw(K);
    // Built after the sort, so raw, alphas and mapped share the same [k][j] indexing from here on.
    for (size_t k = 0; k < K; ++k)
        for (const MappedStump& s : mapped[k])
            raw[k].push_back(s.alpha);
    // The tail's weight per stump, in the order of mapped: the stump's total
    // weight less what the last stage itself adds (the plain tail: the
    // stump's own weight).
    // Entries per offset, stages in order; 0 where the moved bounds leave
    // the window.
    auto moved = [](const DetectionUtils::IntRect& b, const TailShift& d) {
        return DetectionUtils::IntRect{b.x0 + d.dx, b.y0 + d.dy, b.x1 + d.dx, b.y1 + d.dy};
    };
    // The right and bottom edges are exclusive, so a moved rectangle may end exactly at the
    // window's width or height; an empty one does not count as inside.
    auto inside = [&](const MappedStump& s, const TailShift& d) {
        const DetectionUtils::IntRect b = moved(s.match.bounds, d);
        return b.x0 >= 0 && b.y0 >= 0 && b.x1 <= cascade.width && b.y1 <= cascade.height && b.x1 > b.x0 &&
               b.y1 > b.y0;
    };
    // The result is flat, ordered by offset, then stage, then stump. Entries that do not apply are
    // stored as 0 instead of being left out, because the tail loop at the end walks the same order
    // with one running index. Offsets other than (0,0) apply only from stage shiftedFrom on.
    auto tailOf = [&](const std::vector<std::vector<double>>& alphas) {
        std::vector<double> tail;
        for (const TailShift& d : shifts) {
            const bool own = d.dx == 0 && d.dy == 0;
            for (size_t k = 0; k < K; ++k)
                for (size_t j = 0; j < mapped[k].size(); ++j) {
                    if (!inside(mapped[k][j], d) || (!own && k < shiftedFrom))
                        tail.push_back(0.0);
                    else if (!tailWeights)
                        tail.push_back(alphas[k][j]);
                    else
                        tail.push_back((*tailWeights)[k][static_cast<size_t>(mapped[k][j].weak)] -
                                       (own && k + 1 == K ? alphas[k][j] : 0.0));
                }
        }
        return tail;
    };
    // First guess for the exponent: a highest score of 5.3 gives e = 3 and a quantum of 2^-21.
    // Rounding can push the score up, and the test below is strict, so a score of exactly 8 moves
    // on to e = 4.
    int e = std::max(0, static_cast<int>(std::ceil(std::log2(std::max(1.0, highestScore(raw, tailOf(raw)))))));
    std::vector<std::vector<double>> alphas;
    std::vector<double> tail;
    double q = 0.0;
    for (;; ++e) {
        if (e > 100)
            throw ModelCompileError("cascade scores out of range");
        q = std::ldexp(1.0, e - kMantissaBits);
        // Each try starts from the unrounded weights, so rounding errors do not pile up. The tail
        // is derived again from the rounded weights because it subtracts those of the last stage.
        alphas = raw;
        for (auto& st : alphas)
            for (double& a : st)
                a = roundToQuantum(a, q);
        tail = tailOf(alphas);
        for (double& t : tail)
            t = roundToQuantum(t, q);
        if (highestScore(alphas, tail) < std::ldexp(1.0, e))
            break;
    }

    CascadePlan plan;
    plan.width = cascade.width;
    plan.height = cascade.height;
    plan.quantum = q;
    const DetectionUtils::IntRect whole{0, 0, cascade.width, cascade.height};

    auto feature = [](const MappedStump& s, double alpha, int parity, double rejectT, PlanRole role, int stage) {
        PlannedFeature f;
        f.weak = s.weak;
        f.alpha = static_cast<float>(alpha);
        f.threshold = static_cast<float>(s.threshold);
        f.parity = parity;
        f.bounds = s.match.bounds;
        f.shape = s.match.shape;
        f.rejectT = static_cast<float>(rejectT);
        f.role = role;
        f.stage = stage;
        return f;
    };

    double base = 0.0;
    double lowest = 0.0;
    for (size_t k = 0; k < K; ++k) {
        PlannedStage info;
        info.base = base;
        info.stumps = mapped[k].size();
        double constants = 0.0;
        for (const MappedStump& s : mapped[k])
            constants += s.constant;
        // The stage passes when constants plus fired weights reach its threshold; moving the
        // constants across leaves a bound on the fired weights alone.
        info.bound = cascade.stages[k].threshold - constants;
        for (double a : alphas[k])
            info.weightSum += a;

        // The stage's stumps; remaining = weights after stump j.
        double remaining = info.weightSum;
        for (size_t j = 0; j < mapped[k].size(); ++j) {
            remaining -= alphas[k][j];
            // The least score that can still pass if all remaining weights fire. With base 2.0,
            // bound 1.0 and 0.5 remaining it is 2.5, since anything lower cannot reach 3.0. A
            // value not above base rules out nothing and becomes 0. Scores are multiples of q, so
            // rounding up loses no window that meets the exact bound.
            const double b = base + info.bound - remaining;
            const double rejectT = b > base ? ceilToQuantum(b, q) : 0.0;
            plan.features.push_back(feature(mapped[k][j], alphas[k][j], mapped[k][j].parity, rejectT,
                                            PlanRole::Stump, static_cast<int>(k)));
            ++plan.stumps;
        }

        // Alignment: the stage-end bound on a checkpoint of the single-window
        // evaluator (indices 5, 9, 13, ...).
        const double end = base + info.bound;
        info.endBound = static_cast<float>(end > base ? ceilToQuantum(end, q) : 0.0);
        // Runs at least once per stage, so the end bound always has an entry; the weight of 0
        // leaves the score alone. Three stumps at indices 0 to 2 are padded at 3, 4 and 5, while a
        // last stump at index 5 needs padding from 6 to 9.
        do {
            PlannedFeature f;
            f.alpha = 0.0f;
            f.threshold = kNeverFires;
            f.parity = 1;
            f.bounds = whole;
            f.shape = kTwoSideBySide;
            f.rejectT = info.endBound;
            f.role = PlanRole::Alignment;
            f.stage = static_cast<int>(k);
            plan.features.push_back(f);
            ++plan.alignments;
        } while (!(plan.features.size() - 1 >= 5 && (plan.features.size() - 1) % 4 == 1));

        // Reset: the stage once more with the parity flipped.
        if (k + 1 < K) {
            for (size_t j = 0; j < mapped[k].size(); ++j) {
                plan.features.push_back(feature(mapped[k][j], alphas[k][j], -mapped[k][j].parity, 0.0,
                                                PlanRole::Reset, static_cast<int>(k)));
                ++plan.resets;
            }
            base += info.weightSum;
        }
        // The least fired weight of a passing window, summed over the stages; the plain tail adds
        // at least this much again.
        lowest += std::max(0.0, info.bound);
        plan.stages.push_back(info);
    }

    // Tail: every stump once more with its tail weight, no test; a negative
    // weight as the flipped stump, its size a constant of the score.
    double total = 0.0;
    double flipped = 0.0;
    size_t t = 0;
    // This nesting must match tailOf, and t advances in the loop header so that skipped entries
    // are counted too.
    for (const TailShift& d : shifts)
        for (size_t k = 0; k < K; ++k)
            for (size_t j = 0; j < mapped[k].size(); ++j, ++t) {
                if (fitted && tail[t] == 0.0)
                    continue;
                const int parity = tail[t] > 0.0 ? mapped[k][j].parity : -mapped[k][j].parity;
                PlannedFeature f = feature(mapped[k][j], std::fabs(tail[t]), parity, 0.0, PlanRole::Tail,
                                           static_cast<int>(k));
                f.bounds = moved(f.bounds, d);
                plan.features.push_back(f);
                total += std::fabs(tail[t]);
                // A weight of -0.3 is planned as +0.3 on the flipped stump: 0 where the original
                // fires and 0.3 where it does not, which is the wanted value plus 0.3. The offset
                // collects these constants.
                if (tail[t] < 0.0)
                    flipped += -tail[t];
            }

    // Relies on the cascade having at least one stage.
    const PlannedStage& last = plan.stages.back();
    // The part of the final score that carries no evidence: the fixed base of the last stage and
    // the constants from flipped tail stumps.
    plan.evidenceOffset = last.base + flipped;
    // With fitted weights only the stages' part is known: the tail adds 0 or more.
    plan.lowestFinal = last.base + std::max(0.0, last.bound) + (tailWeights ? 0.0 : lowest);
    plan.highestFinal = last.base + last.weightSum + total;
    for (const PlannedFeature& f : plan.features)
        plan.largestRejectT = std::max(plan.largestRejectT, f.rejectT);
    return plan;
}

} // namespace VexluneModels
