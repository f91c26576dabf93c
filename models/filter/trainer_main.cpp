// vexlune-filter-trainer: fits the false-positive filter of a detector model
// on labelled photos and writes its filter file.
//
//   vexlune-filter-trainer --model FILE --fit LABELS... [--photos DIR...]
//       [--object-threshold P] [--rotation-step DEG] [--rotation-count N]
//       [--keep F] [--c C...] [--seconds S] --out FILE
//
// The detector (the model with its report level lowered to objectT P, default
// 0.001) searches every photo of the label files at the angles of a rotation
// search (default 7.5 degrees, 9 angles: 0, -7.5, 7.5, ... -30, 30); every hit is
// cut and converted exactly as the single-image request hands it to the
// filter. Hits that overlap a labelled face (intersection over union at
// least 0.3) are faces, hits that overlap none by 0.1 or more are false; the
// rest are left out. Each thumbnail also counts mirrored left to right.
//
// The model is a linear SVM over (2 x confidence, the descriptor, a constant
// 4), fitted for each C of the list; five folds (the hits of one labelled face
// in one fold, the false hits of one photo in one fold) give every hit a
// score from a fit that did not see that face or photo, and the C that
// removes most false hits while keeping the fraction F (default 0.98) of the
// faces wins. Its threshold is that of the folds; the weights are those of a
// fit on all photos. The fits share S seconds (default 40; each fit also
// stops after 200 passes); a fit stopped before it converged is reported.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#include <CLI/CLI.hpp>
#include <boost/gil.hpp>

#include "FaceLabels.h"
#include "MORVFoundation/public/UTF8String.h"
#include "MORVPlugin/Vexlune/source/FaceFilterHog.h"
#include "models/filter/FilterFile.h"
#include "models/filter/FilterPhotos.h"
#include "models/filter/LinearSvm.h"
#include "models/filter/LoweredModel.h"
#include "models/filter/ThumbnailCollector.h"

using namespace VexluneFilter;

namespace {

constexpr double kFaceOverlap = 0.3;
constexpr double kFalseOverlap = 0.1;
constexpr float kBias = 4.0f; // the constant feature; the file's last weight is its weight times this
constexpr int kFolds = 5;
constexpr unsigned kWorkers = 8; // photos searched at once, each search on the pool as well

struct Options {
    std::string model;
    std::vector<std::string> fit;
    std::vector<std::string> photos;
    std::string out;
    float objectThreshold = 0.001f;
    double rotationStep = 7.5;
    int rotationCount = 9;
    double keep = 0.98;
    std::vector<double> cs{0.01, 0.03, 0.1, 0.3, 1.0};
    double seconds = 40.0;
};

// false after printing the help or a message (exit code in code).
bool parse(int argc, char** argv, Options& o, int& code)
{
    CLI::App app("Fits the false-positive filter of a detector model on labelled photos.", "vexlune-filter-trainer");
    app.add_option("--model", o.model, "the detector model file")->required();
    app.add_option("--fit", o.fit, "label files of the photos to fit on")->required();
    app.add_option("--photos", o.photos, "folders to look for the photos in (after each label file's own)");
    app.add_option("--out", o.out, "the filter file to write")->required();
    app.add_option("--object-threshold", o.objectThreshold, "the lowered level of the hits (objectT)")
        ->check(CLI::Range(1e-9, 0.999999));
    app.add_option("--rotation-step", o.rotationStep, "degrees between the angles")->check(CLI::Range(0.0, 90.0));
    app.add_option("--rotation-count", o.rotationCount, "number of angles")->check(CLI::Range(1, 64));
    app.add_option("--keep", o.keep, "fraction of the faces' held-out scores above the threshold")
        ->check(CLI::Range(0.5, 1.0));
    app.add_option("--c", o.cs, "the regularisation constants to choose from")->check(CLI::PositiveNumber);
    app.add_option("--seconds", o.seconds, "time for the fits")->check(CLI::PositiveNumber);
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        code = app.exit(e);
        return false;
    }
    return true;
}

boost::gil::rgb8c_view_t viewOf(const std::vector<uint8_t>& pixels)
{
    return boost::gil::interleaved_view(MORV::FaceFilterHOG::kWindowWidth, MORV::FaceFilterHOG::kWindowHeight,
                                        reinterpret_cast<const boost::gil::rgb8_pixel_t*>(pixels.data()),
                                        static_cast<std::ptrdiff_t>(MORV::FaceFilterHOG::kWindowWidth) * 3);
}

std::vector<uint8_t> mirrored(const std::vector<uint8_t>& pixels)
{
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
    const std::size_t drop = static_cast<std::size_t>(std::floor((1.0 - keep) * positives.size()));
    if (drop == 0)
        return positives.front() - 1e-3;
    return 0.5 * (positives[drop - 1] + positives[drop]);
}

double secondsSince(std::chrono::steady_clock::time_point t0)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}


// The hits of each photo by detectors made from the model file.
bool collectAll(const std::string& modelPath, const std::vector<LabelledPhoto>& photos,
                const std::vector<float>& angles, std::vector<std::vector<FilterSample>>& perPhoto,
                std::string& error)
{
    const unsigned workers = std::max(1u, std::min(kWorkers, static_cast<unsigned>(photos.size())));
    std::vector<boost::shared_ptr<DetectorAPI::FaceDetector>> detectors(workers);
    for (auto& d : detectors)
        if (!makeDetector(modelPath, true, d, error))
            return false;
    std::atomic<std::size_t> next{0};
    std::vector<std::string> errors(photos.size());
    std::vector<std::thread> threads;
    for (unsigned w = 0; w < workers; ++w)
        threads.emplace_back([&, w] {
            for (std::size_t p = next++; p < photos.size(); p = next++) {
                MORV::ImageBGRA32 image;
                if (decodePhoto(photos[p].path, image, errors[p]) &&
                    !collectSamples(*detectors[w], image, angles, perPhoto[p], errors[p]))
                    errors[p] = photos[p].path + ": " + errors[p];
            }
        });
    for (std::thread& t : threads)
        t.join();
    for (const std::string& e : errors)
        if (!e.empty()) {
            error = e;
            return false;
        }
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    Options o;
    int code = 0;
    if (!parse(argc, argv, o, code))
        return code;
    const auto t0 = std::chrono::steady_clock::now();
    std::string error;

    std::vector<LabelledPhoto> photos;
    if (!readLabelledPhotos(o.fit, o.photos, photos, error)) {
        std::fprintf(stderr, "vexlune-filter-trainer: %s\n", error.c_str());
        return 1;
    }

    // The detector at the lowered level, from a copy of the model beside the output.
    const std::string lowered = o.out + ".lowered-" + std::to_string(::getpid()) + ".bin";
    if (!writeLoweredModel(o.model, o.objectThreshold, lowered, error)) {
        std::fprintf(stderr, "vexlune-filter-trainer: %s\n", error.c_str());
        return 1;
    }
    // The hits of every photo, labelled; photos shared out over a few
    // workers with a detector each, their hits kept in photo order.
    const std::vector<float> angles = rotationAngles(o.rotationStep, o.rotationCount);
    std::vector<std::vector<FilterSample>> perPhoto(photos.size());
    const bool collected = collectAll(lowered, photos, angles, perPhoto, error);
    std::remove(lowered.c_str());
    if (!collected) {
        std::fprintf(stderr, "vexlune-filter-trainer: %s\n", error.c_str());
        return 1;
    }
    std::vector<FilterSample> samples;
    int labelledFaces = 0;
    for (std::size_t p = 0; p < photos.size(); ++p) {
        labelledFaces += static_cast<int>(photos[p].faces.size());
        for (FilterSample& s : perPhoto[p]) {
            s.photo = static_cast<int32_t>(p);
            for (std::size_t f = 0; f < photos[p].faces.size(); ++f) {
                const double overlap = VexluneBench::intersectionOverUnion(s.box, photos[p].faces[f]);
                if (overlap > s.overlap) {
                    s.overlap = overlap;
                    s.face = static_cast<int32_t>(f);
                }
            }
            samples.push_back(std::move(s));
        }
    }
    const double collectSeconds = secondsSince(t0);

    // Rows: each labelled hit, then its mirror image.
    SampleMatrix data;
    std::vector<int32_t> rowSample; // the sample of each row, -1 for a mirrored row
    std::vector<int32_t> rowFold;   // faces by person, false hits by photo
    int faces = 0, falses = 0, left = 0, facesAboveLevel = 0, falsesAboveLevel = 0;
    for (std::size_t i = 0; i < samples.size(); ++i) {
        const FilterSample& s = samples[i];
        int8_t label = 0;
        if (s.overlap >= kFaceOverlap)
            label = 1;
        else if (s.overlap < kFalseOverlap)
            label = -1;
        if (label == 0) {
            ++left;
            continue;
        }
        (label > 0 ? faces : falses)++;
        if (s.confidence > 0.5)
            (label > 0 ? facesAboveLevel : falsesAboveLevel)++;
        data.add(featureRow(s.confidence, s.descriptor), label);
        rowSample.push_back(static_cast<int32_t>(i));
        rowFold.push_back(label > 0 ? (s.photo * 7919 + s.face) % kFolds : s.photo % kFolds);
        const std::vector<uint8_t> flip = mirrored(s.view);
        data.add(featureRow(s.confidence, MORV::FaceFilterHOG::ComputeDescriptor(viewOf(flip))), label);
        rowSample.push_back(-1);
        rowFold.push_back(rowFold.back());
    }
    std::printf("photos %zu (labelled faces %d), angles %zu, objectT %.4g: hits %zu: faces %d, false %d, left out %d "
                "(above the model's own level: faces %d, false %d); %.1f s\n",
                photos.size(), labelledFaces, angles.size(), o.objectThreshold, samples.size(), faces, falses, left,
                facesAboveLevel, falsesAboveLevel, collectSeconds);
    if (faces < kFolds || falses < kFolds) {
        std::fprintf(stderr, "vexlune-filter-trainer: too few faces or false hits to fit on\n");
        return 1;
    }

    SvmSettings settings;
    // Each fold's fit has an equal share of the time, the last fit two.
    const double share = o.seconds / static_cast<double>(kFolds * o.cs.size() + 2);
    settings.timeLimitSeconds = share;
    const double balance = static_cast<double>(falses) / faces;

    // Scores of every hit from the fit that did not see its face or photo.
    double bestC = o.cs.front(), bestThreshold = 0.0;
    int bestRemoved = -1;
    for (double c : o.cs) {
        settings.cNegative = c;
        settings.cPositive = c * balance;
        std::vector<double> held(data.rows(), 0.0);
        int unconverged = 0;
        for (int f = 0; f < kFolds; ++f) {
            std::vector<bool> mask(data.rows());
            for (std::size_t r = 0; r < data.rows(); ++r)
                mask[r] = rowFold[r] != f;
            const SvmFit fit = fitLinearSvm(data, mask, settings);
            unconverged += !fit.converged;
            for (std::size_t r = 0; r < data.rows(); ++r)
                if (!mask[r])
                    held[r] = linearScore(fit.weights, data.row(r), data.columns);
        }
        std::vector<double> positives;
        for (std::size_t r = 0; r < data.rows(); ++r)
            if (rowSample[r] >= 0 && data.labels[r] > 0)
                positives.push_back(held[r]);
        const double threshold = keepThreshold(positives, o.keep);
        int kept = 0, removed = 0, removedAbove = 0;
        for (std::size_t r = 0; r < data.rows(); ++r) {
            if (rowSample[r] < 0)
                continue;
            const bool pass = held[r] > threshold;
            if (data.labels[r] > 0)
                kept += pass;
            else if (!pass) {
                ++removed;
                removedAbove += samples[rowSample[r]].confidence > 0.5;
            }
        }
        std::printf("C %.4g: held out: faces kept %d of %d, false hits removed %d of %d (above the level %d of %d),"
                    " threshold %.4f%s\n",
                    c, kept, faces, removed, falses, removedAbove, falsesAboveLevel, threshold,
                    unconverged ? (", " + std::to_string(unconverged) + " folds not converged").c_str() : "");
        if (removed > bestRemoved) {
            bestRemoved = removed;
            bestC = c;
            bestThreshold = threshold;
        }
    }

    settings.cNegative = bestC;
    settings.cPositive = bestC * balance;
    settings.timeLimitSeconds = 2.0 * share;
    const SvmFit fit = fitLinearSvm(data, std::vector<bool>(), settings);
    std::vector<float> weights(fit.weights.begin(), fit.weights.end());
    weights.back() = static_cast<float>(fit.weights.back() * kBias);
    if (!writeFilterFile(o.out, weights, bestThreshold, error)) {
        std::fprintf(stderr, "vexlune-filter-trainer: %s\n", error.c_str());
        return 1;
    }

    // The written file as the module reads and applies it, on the fitted hits.
    MORV::FaceFilterHOG filter;
    if (filter.Load(MORV::UTF8String(o.out.c_str())) != 0) {
        std::fprintf(stderr, "vexlune-filter-trainer: %s: the module cannot read it\n", o.out.c_str());
        return 1;
    }
    int kept = 0, removed = 0;
    const auto a0 = std::chrono::steady_clock::now();
    for (std::size_t r = 0; r < data.rows(); ++r) {
        if (rowSample[r] < 0)
            continue;
        const FilterSample& s = samples[rowSample[r]];
        double score = 0.0;
        const bool pass = filter.Apply(viewOf(s.view), s.confidence, score);
        if (data.labels[r] > 0)
            kept += pass;
        else
            removed += !pass;
    }
    const double applySeconds = secondsSince(a0) / std::max(1, faces + falses);
    std::printf("wrote %s: C %.4g, %d epochs%s, threshold %.4f; on the fitted photos faces kept %d of %d, false hits "
                "removed %d of %d; Apply %.1f us a thumbnail; %.1f s in all\n",
                o.out.c_str(), bestC, fit.epochs, fit.converged ? "" : " (not converged)", bestThreshold, kept, faces,
                removed, falses, applySeconds * 1e6, secondsSince(t0));
    return 0;
}
