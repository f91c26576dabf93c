/*
 * Turns labelled hits into rows for a linear SVM, picks C and the threshold on held-out scores,
 * and fits the final weights. filterRows builds parallel arrays in which index r means the same
 * row in the matrix, sample and fold. chooseByFolds scores every row with a fit that left out its
 * fold, then compares the Cs on the original hits alone. fitFilterWeights runs last, on all rows,
 * with the chosen C.
 */
#include "models/filter/FilterFit.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <string>

#include "MORVPlugin/Vexlune/source/FaceFilterHog.h"
#include "models/filter/Workers.h"

namespace VexluneFilter {

namespace {

constexpr double kFaceOverlap = 0.3;
constexpr double kFalseOverlap = 0.1;
constexpr float kBias = 4.0f; // the constant feature; the file's last weight is its weight times this

std::vector<uint8_t> mirrored(const std::vector<uint8_t>& pixels)
{
    // The pixels must be one packed RGB window of width x height x 3 bytes. Columns are swapped
    // while the three channels of a pixel keep their order.
    const int w = MORV::FaceFilterHOG::kWindowWidth;
    const int h = MORV::FaceFilterHOG::kWindowHeight;
    std::vector<uint8_t> out(pixels.size());
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < 3; ++c)
                out[(static_cast<std::size_t>(y) * w + x) * 3 + c] =
                    pixels[(static_cast<std::size_t>(y) * w + (w - 1 - x)) * 3 + c];
    return out;
}

// (2 x confidence, descriptor, constant).
std::vector<float> featureRow(double confidence, const std::vector<float>& descriptor)
{
    std::vector<float> row;
    row.reserve(descriptor.size() + 2);
    row.push_back(static_cast<float>(confidence * 2.0));
    row.insert(row.end(), descriptor.begin(), descriptor.end());
    row.push_back(kBias);
    return row;
}

// The score below which the fraction 1 - keep of the scores lies.
double keepThreshold(std::vector<double> positives, double keep)
{
    if (positives.empty())
        return 0.0;
    std::sort(positives.begin(), positives.end());
    // With 8 scores and keep 0.75, drop is 2 and the threshold lies midway between the second and
    // third lowest, so six distinct scores stay above it. keep has to be above 0, or
    // positives[drop] would lie past the end.
    const std::size_t drop = static_cast<std::size_t>(std::floor((1.0 - keep) * positives.size()));
    // Nothing may be lost, and a score must exceed the threshold to pass, so it goes slightly
    // below the lowest one.
    if (drop == 0)
        return positives.front() - 1e-3;
    return 0.5 * (positives[drop - 1] + positives[drop]);
}

// Faces weighted by (false hits / faces).
SvmSettings settingsFor(const FilterRows& rows, double c)
{
    SvmSettings settings;
    settings.cNegative = c;
    // Gives both classes the same total weight: with 200 faces, 1000 false hits and C 0.1, a face
    // gets 0.5, and 200 x 0.5 = 1000 x 0.1. The counts leave out mirrored rows, which double both
    // classes and so do not change the ratio. faces must not be 0.
    settings.cPositive = c * (static_cast<double>(rows.falses) / rows.faces);
    return settings;
}

} // namespace

boost::gil::rgb8c_view_t thumbnailView(const std::vector<uint8_t>& pixels)
{
    // The view only points into the vector, which must outlive it and stay unresized.
    return boost::gil::interleaved_view(MORV::FaceFilterHOG::kWindowWidth, MORV::FaceFilterHOG::kWindowHeight,
                                        reinterpret_cast<const boost::gil::rgb8_pixel_t*>(pixels.data()),
                                        static_cast<std::ptrdiff_t>(MORV::FaceFilterHOG::kWindowWidth) * 3);
}

FilterRows filterRows(const std::vector<FilterSample>& samples, bool profileFaces)
{
    FilterRows rows;
    for (std::size_t i = 0; i < samples.size(); ++i) {
        const FilterSample& s = samples[i];
        // 0 means left out. That covers overlaps from 0.1 to below 0.3, and a hit with overlap 0.6
        // on a profile face when profileFaces is false: it fails the first test and is too high
        // for the second.
        int8_t label = 0;
        if (s.overlap >= kFaceOverlap && (profileFaces || !s.onProfile))
            label = 1;
        else if (s.overlap < kFalseOverlap)
            label = -1;
        if (label == 0) {
            ++rows.leftOut;
            continue;
        }
        (label > 0 ? rows.faces : rows.falses)++;
        if (s.confidence > 0.5)
            (label > 0 ? rows.facesAboveLevel : rows.falsesAboveLevel)++;
        rows.data.add(featureRow(s.confidence, s.descriptor), label);
        rows.sample.push_back(static_cast<int32_t>(i));
        // All hits on one labelled face share a fold, so no fit is tested on a face it has seen
        // through another hit. In photo 1, face 0 falls in fold 7919 % 5 = 4, face 2 in 7921 % 5 =
        // 1, and the false hits in fold 1.
        rows.fold.push_back(label > 0 ? (s.photo * 7919 + s.face) % kFilterFolds : s.photo % kFilterFolds);
        const std::vector<uint8_t> flip = mirrored(s.view);
        rows.data.add(featureRow(s.confidence, MORV::FaceFilterHOG::ComputeDescriptor(thumbnailView(flip))), label);
        // The mirror image takes part in the fits but is kept out of the counts and the threshold
        // by the -1. It must share its original's fold, or a fit would train on the mirror of a
        // hit it is tested on.
        rows.sample.push_back(-1);
        rows.fold.push_back(rows.fold.back());
    }
    return rows;
}

FoldChoice chooseByFolds(const FilterRows& rows, const std::vector<FilterSample>& samples,
                         const std::vector<double>& cs, double keep, unsigned workers)
{
    const SampleMatrix& data = rows.data;
    // Every fold of every C is a fit of its own: fitted side by side, each
    // writing the held-out scores of its own fold's rows only.
    std::vector<std::vector<double>> held(cs.size(), std::vector<double>(data.rows(), 0.0));
    // int rather than bool: vector<bool> packs several flags into one word, and workers setting
    // neighbouring flags would then race.
    std::vector<int> converged(cs.size() * kFilterFolds, 0);
    std::atomic<std::size_t> next{0};
    const auto work = [&] {
        // Each fetch of the counter hands out one task; task 7 is the second C (7 / 5 = 1) with
        // fold 2 held out.
        for (std::size_t task = next++; task < converged.size(); task = next++) {
            const std::size_t ci = task / kFilterFolds;
            const int f = static_cast<int>(task % kFilterFolds);
            std::vector<bool> mask(data.rows());
            for (std::size_t r = 0; r < data.rows(); ++r)
                mask[r] = rows.fold[r] != f;
            const SvmFit fit = fitLinearSvm(data, mask, settingsFor(rows, cs[ci]));
            converged[task] = fit.converged;
            for (std::size_t r = 0; r < data.rows(); ++r)
                if (!mask[r])
                    held[ci][r] = linearScore(fit.weights, data.row(r), data.columns);
        }
    };
    runWorkers(std::min(workers, static_cast<unsigned>(converged.size())), work);

    FoldChoice best;
    // cs must not be empty. removed starts at -1, so the first C is taken even if it removes
    // nothing.
    best.c = cs.front();
    for (std::size_t ci = 0; ci < cs.size(); ++ci) {
        int unconverged = 0;
        // Fits that did not converge are only reported; their C stays in the running.
        for (int f = 0; f < kFilterFolds; ++f)
            unconverged += !converged[ci * kFilterFolds + f];
        std::vector<double> positives;
        for (std::size_t r = 0; r < data.rows(); ++r)
            if (rows.sample[r] >= 0 && data.labels[r] > 0)
                positives.push_back(held[ci][r]);
        const double threshold = keepThreshold(positives, keep);
        int kept = 0, removed = 0, removedAbove = 0;
        for (std::size_t r = 0; r < data.rows(); ++r) {
            if (rows.sample[r] < 0)
                continue;
            const bool pass = held[ci][r] > threshold;
            if (data.labels[r] > 0)
                kept += pass;
            else if (!pass) {
                ++removed;
                removedAbove += samples[rows.sample[r]].confidence > 0.5;
            }
        }
        std::printf("C %.4g: held out: faces kept %d of %d, false hits removed %d of %d (above the level %d of %d),"
                    " threshold %.4f%s\n",
                    cs[ci], kept, rows.faces, removed, rows.falses, removedAbove, rows.falsesAboveLevel, threshold,
                    unconverged ? (", " + std::to_string(unconverged) + " folds not converged").c_str() : "");
        if (removed > best.removed) {
            best.removed = removed;
            best.c = cs[ci];
            best.threshold = threshold;
        }
    }
    return best;
}

std::vector<float> fitFilterWeights(const FilterRows& rows, double c, SvmFit& fit)
{
    fit = fitLinearSvm(rows.data, std::vector<bool>(), settingsFor(rows, c));
    std::vector<float> weights(fit.weights.begin(), fit.weights.end());
    // The module adds the last weight as it stands, so the constant is multiplied in here: a
    // fitted 0.5 is stored as 2.0.
    weights.back() = static_cast<float>(fit.weights.back() * kBias);
    return weights;
}

} // namespace VexluneFilter
