/*
 * Makes the weights, level and slope divisor of a cascade's tail, either directly from the stumps'
 * own weights or by a logistic regression on windows that pass the cascade. The plain way returns
 * before any photo is read. The fitted way builds a probe detector from the plan, collects the
 * passing windows of the labelled photos, weights them so that each face view counts the same, and
 * turns the regression's weights and intercept into the tail's units. Both ways address stumps
 * through the same index, which ties a flat position to its stage and place there.
 */
#include "models/fitter/TailFit.h"

#include <algorithm>
#include <cstdio>
#include <map>

#include "models/compiler/CascadePlan.h"
#include "models/compiler/ModelBuilder.h"
#include "models/compiler/ModelSettings.h"
#include "models/compiler/OpenCvCascade.h"
#include "models/fitter/LogisticFit.h"
#include "models/fitter/PassingWindows.h"
#include "models/fitter/WindowSamples.h"

namespace VexluneModels {

namespace {

// The plain tail: the stumps' own weights, the last stage's twice.
void plainWeights(TailWeights& tail, const StumpIndex& index, const std::vector<double>& alpha)
{
    for (size_t j = 0; j < index.size(); ++j) {
        const size_t k = index.stageOf(j);
        // Subtracting the index of the stage's first stump turns the flat index into the place
        // within the stage.
        tail.weights[k][j - index.of(static_cast<int>(k), 0)] = alpha[j] * (k + 1 == index.stages() ? 2.0 : 1.0);
    }
}

// The photos' names, a line of at most about 90 characters each.
void appendPhotoNames(const std::vector<LabelledFitPhoto>& photos, std::vector<std::string>& comment)
{
    std::string names;
    for (const LabelledFitPhoto& ph : photos) {
        if (names.size() + ph.name.size() > 90) {
            comment.push_back("  " + names);
            names.clear();
        }
        names += (names.empty() ? "" : " ") + ph.name;
    }
    if (!names.empty())
        comment.push_back("  " + names);
}

} // namespace

TailWeights fitTail(const TailFitSettings& o, std::vector<std::string>& comment)
{
    const OpenCvCascade cascade = readOpenCvCascade(o.cascades + "/" + o.cascade);
    const CascadePlan plan = planCascade(cascade);
    const StumpIndex index(plan);

    // Stump weights (quantised, as in the plan) by stump index.
    std::vector<double> alpha(index.size(), 0.0);
    for (const PlannedFeature& f : plan.features)
        if (f.role == PlanRole::Stump)
            alpha[index.of(f.stage, f.weak)] = f.alpha;
    // The total stump weight of each stage, by which the stage features are normalised and later
    // spread back over the stumps.
    std::vector<double> stageSum(index.stages(), 0.0);
    for (size_t j = 0; j < index.size(); ++j)
        stageSum[index.stageOf(j)] += alpha[j];

    TailWeights tail;
    tail.cascadeFile = o.cascade;
    tail.weights.resize(index.stages());
    for (size_t k = 0; k < index.stages(); ++k)
        tail.weights[k].assign(index.stageSize(k), 0.0);
    if (!o.shifts.empty())
        tail.shifts = parseTailShifts(o.shifts, "--shifts");
    tail.shiftedFrom = o.shiftedFrom;

    if (o.features == "plain") {
        plainWeights(tail, index, alpha);
        // A level inside the range of the evidence of windows that pass,
        // for confidences that do not saturate: the stages' lowest final
        // score, with a quarter of the range to the highest, per offset.
        const double lowest = plan.lowestFinal - plan.evidenceOffset;
        const double highest = plan.highestFinal - plan.evidenceOffset;
        // With a lowest evidence of 2 and a highest of 10 this gives 4 for one offset and 12 for
        // three, as the evidence is summed over the offsets.
        tail.level = o.hasLevel ? o.level : static_cast<double>(tail.shifts.size()) * (0.75 * lowest + 0.25 * highest);
        tail.slopeDivisor = o.slope;
        return tail;
    }

    DetectorSettings settings;
    settings.name = "probe";
    settings.main.cascadeFile = o.cascade;
    settings.normalizedStep = o.step;
    auto data = buildDetectorData(settings, plan, nullptr);
    // The features have to be compiled before the scan, which evaluates them. The scan holds bare
    // pointers to data, plan and index, so these must live until the samples are collected.
    compileClassifierFeatures(*data->classifiers[0]);
    WindowScan scan;
    scan.classifier = data->classifiers[0].get();
    scan.plan = &plan;
    scan.index = &index;
    scan.sampling = data->samplingFn.get();
    scan.positiveIou = o.positiveIou;
    scan.negativeIou = o.negativeIou;
    const std::vector<LabelledFitPhoto> photos = readFitPhotos(o.sets);
    const std::vector<std::vector<WindowSample>> perPhoto = collectWindowSamples(photos, scan, o.threads);

    // The problem: features per window, weights per face and for the negatives.
    const size_t dims = o.features == "stump" ? index.size() : index.stages();
    // A first pass only counts, because a window's weight depends on how many windows its face has
    // in all. The face number is the key across all photos, so equal numbers count as one face
    // view.
    std::map<int, int> windowsOfFace;
    size_t negatives = 0;
    for (const auto& v : perPhoto)
        for (const WindowSample& s : v) {
            if (s.face >= 0)
                ++windowsOfFace[s.face];
            else
                ++negatives;
        }
    const double positiveTotal = static_cast<double>(windowsOfFace.size());
    // The negatives together weigh negativeShare times the number of face views, however many
    // there are: 200 views, a share of 1 and 50000 negatives give 0.004 each. Without negatives
    // the division is skipped.
    const double negativeWeight = negatives ? o.negativeShare * positiveTotal / static_cast<double>(negatives) : 0.0;
    LogisticProblem problem;
    problem.dims = dims;
    problem.penalty = o.penalty;
    std::vector<float> x(dims);
    for (const auto& v : perPhoto)
        for (const WindowSample& s : v) {
            std::fill(x.begin(), x.end(), 0.0f);
            for (size_t j = 0; j < index.size(); ++j)
                if (s.fired[j]) {
                    if (dims == index.size())
                        x[j] = 1.0f;
                    else
                        x[index.stageOf(j)] += static_cast<float>(alpha[j] / stageSum[index.stageOf(j)]);
                }
            // A face with 4 windows gives each a weight of 0.25, so a face found at many positions
            // does not outweigh one found at a single position.
            if (s.face >= 0)
                problem.add(x, 1, 1.0 / windowsOfFace[s.face]);
            else
                problem.add(x, 0, negativeWeight);
        }
    std::fprintf(stderr, "fitting %zu features on %zu positive windows of %zu face views and %zu negative windows\n",
                 dims, problem.samples() - negatives, windowsOfFace.size(), negatives);
    const LogisticModel model = fitLogistic(problem, 400);

    for (size_t j = 0; j < index.size(); ++j) {
        const size_t k = index.stageOf(j);
        // A stage's weight is shared among its stumps in proportion to alpha, so summing the fired
        // stumps gives the stage weight times its feature again.
        const double w = dims == index.size() ? model.w[j] : model.w[k] * alpha[j] / stageSum[k];
        tail.weights[k][j - index.of(static_cast<int>(k), 0)] = o.gain * w;
    }
    // Leaving out the intercept from the tail's sum moves it into the level. With gain 2,
    // intercept -3 and levelLogit 1 the level is 8, the sum of a window whose logit is 1. The
    // divisor carries the gain too, so the gain cancels in the confidence; a level given by the
    // caller is used as it is, without the gain.
    tail.level = o.hasLevel ? o.level : o.gain * (o.levelLogit - model.b);
    tail.slopeDivisor = o.gain * o.slope;
    comment.push_back(std::to_string(problem.samples() - negatives) + " positive windows of " +
                      std::to_string(windowsOfFace.size()) + " face views, " + std::to_string(negatives) +
                      " negative windows; photos:");
    appendPhotoNames(photos, comment);
    std::fprintf(stderr, "intercept %.4f, level %.4f, divisor %.4f\n", model.b, tail.level, tail.slopeDivisor);
    return tail;
}

} // namespace VexluneModels
