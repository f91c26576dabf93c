/*
 * Trains the false-positive filter from labelled photos and checks the written file through the
 * module's own reader. trainFilter searches the photos with a model whose level is lowered, so
 * that weaker hits become samples too, then goes through rows, fold choice, final fit and file.
 * collectLabelledHits spreads the photos over workers, each with a detector of its own, and joins
 * the results in photo order, so thread timing does not decide the order of the samples.
 */
#include "models/filter/FilterTrainer.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>

#include <unistd.h>

#include "MORVFoundation/public/UTF8String.h"
#include "MORVPlugin/Vexlune/source/FaceFilterHog.h"
#include "MORVThreading/ThreadPoolManagement.h"
#include "models/filter/FilterFile.h"
#include "models/filter/FilterFit.h"
#include "models/filter/LoweredModel.h"
#include "models/filter/Workers.h"

namespace VexluneFilter {

namespace {

constexpr unsigned kMostWorkers = 8; // photos searched at once, each search on the pool as well

double secondsSince(std::chrono::steady_clock::time_point t0)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

void labelHits(const LabelledPhoto& photo, int32_t index, std::vector<FilterSample>& hits)
{
    // Each hit is tied to the labelled face it overlaps most. Overlaps of 0.2, 0.5 and 0.5 give
    // face 1, because a tie keeps the earlier face. In a photo without faces only the photo index
    // is set.
    for (FilterSample& s : hits) {
        s.photo = index;
        for (std::size_t f = 0; f < photo.faces.size(); ++f) {
            const double overlap = VexluneBench::intersectionOverUnion(s.box, photo.faces[f]);
            if (overlap > s.overlap) {
                s.overlap = overlap;
                s.face = static_cast<int32_t>(f);
                s.onProfile = photo.faces[f].profile;
            }
        }
    }
}

// The threads asked for, every processor for 0.
unsigned threadCount(int threads)
{
    // hardware_concurrency may return 0 when the count is unknown, hence the minimum of one.
    return threads > 0 ? static_cast<unsigned>(threads) : std::max(1u, std::thread::hardware_concurrency());
}

} // namespace

unsigned photoWorkers(int threads)
{
    // A request for 4 threads gives 4 workers and one for 16 gives 8; 0 gives one per processor,
    // up to 8.
    return std::min(kMostWorkers, threadCount(threads));
}

bool runPhotoWorkers(unsigned workers, const std::function<void()>& work, const std::vector<std::string>& errors,
                     std::string& error)
{
    // The slots are read only after the workers are done. The message returned is the first in
    // slot order, not the first to occur, so it does not depend on timing.
    runWorkers(workers, work);
    for (const std::string& e : errors)
        if (!e.empty()) {
            error = e;
            return false;
        }
    return true;
}

bool collectLabelledHits(const std::string& modelPath, const std::vector<LabelledPhoto>& photos,
                         const std::vector<float>& angles, unsigned workers, std::vector<FilterSample>& samples,
                         std::string& error)
{
    // No more workers than photos, as each one costs a detector, but at least one even for an
    // empty list.
    workers = std::max(1u, std::min(workers, static_cast<unsigned>(photos.size())));
    std::vector<boost::shared_ptr<DetectorAPI::FaceDetector>> detectors(workers);
    // All detectors are made before any worker starts, so a model that cannot be loaded ends the
    // call with no thread running.
    for (auto& d : detectors)
        if (!makeDetector(modelPath, true, d, error))
            return false;
    // Each photo's hits in a slot of its own, whichever worker takes it.
    std::vector<std::vector<FilterSample>> perPhoto(photos.size());
    std::atomic<std::size_t> next{0};
    // Gives each call of work its own detector. work must therefore not be called more than
    // workers times, or the index would run past the vector.
    std::atomic<unsigned> worker{0};
    std::vector<std::string> errors(photos.size());
    const auto work = [&] {
        DetectorAPI::FaceDetector& detector = *detectors[worker++];
        for (std::size_t p = next++; p < photos.size(); p = next++) {
            MORV::ImageBGRA32 image;
            // A photo that cannot be decoded is not searched, and decodePhoto's message stays as
            // it is; the path is put in front only when the search fails. Either way the worker
            // goes on to the next photo.
            if (decodePhoto(photos[p].path, image, errors[p]) &&
                !collectSamples(detector, image, angles, perPhoto[p], errors[p]))
                errors[p] = photos[p].path + ": " + errors[p];
        }
    };
    if (!runPhotoWorkers(workers, work, errors, error))
        return false;
    // Runs on one thread after all photos have succeeded, so samples is untouched on failure. The
    // photo index set here later decides the folds in filterRows.
    for (std::size_t p = 0; p < photos.size(); ++p) {
        labelHits(photos[p], static_cast<int32_t>(p), perPhoto[p]);
        for (FilterSample& s : perPhoto[p])
            samples.push_back(std::move(s));
    }
    return true;
}

bool trainFilter(const TrainerSettings& o, std::string& error)
{
    const auto t0 = std::chrono::steady_clock::now();
    // Comes before the first search, since the searches use this pool as well.
    MORVThreading::ThreadPoolManagement::SetThreadCount(o.threads);
    const unsigned workers = photoWorkers(o.threads);

    std::vector<LabelledPhoto> photos;
    if (!readLabelledPhotos(o.fit, o.photos, photos, error))
        return false;

    // The detector at the lowered level, from a copy of the model beside the output.
    const std::string lowered = o.out + ".lowered-" + std::to_string(::getpid()) + ".bin";
    // The process id in the name keeps two runs with the same output path from overwriting each
    // other's copy.
    if (!writeLoweredModel(o.model, o.objectThreshold, lowered, error))
        return false;
    const std::vector<float> angles = rotationAngles(o.rotationStep, o.rotationCount);
    std::vector<FilterSample> samples;
    const bool collected = collectLabelledHits(lowered, photos, angles, workers, samples, error);
    // Removed before the result is looked at, so the temporary model goes away after a failed
    // search too.
    std::remove(lowered.c_str());
    if (!collected)
        return false;
    int labelledFaces = 0;
    for (const LabelledPhoto& p : photos)
        labelledFaces += static_cast<int>(p.faces.size());

    const FilterRows rows = filterRows(samples, o.profileFaces);
    std::printf("photos %zu (labelled faces %d), angles %zu, objectT %.4g: hits %zu: faces %d, false %d, left out %d "
                "(above the model's own level: faces %d, false %d); %.1f s\n",
                photos.size(), labelledFaces, angles.size(), o.objectThreshold, samples.size(), rows.faces,
                rows.falses, rows.leftOut, rows.facesAboveLevel, rows.falsesAboveLevel, secondsSince(t0));
    // Also keeps the class weighting in the fits from dividing by zero faces.
    if (rows.faces < kFilterFolds || rows.falses < kFilterFolds) {
        error = "too few faces or false hits to fit on";
        return false;
    }

    // Uses the full thread count, as the limit of eight applies to photo searches and not to the
    // fits.
    const FoldChoice choice = chooseByFolds(rows, samples, o.cs, o.keep, threadCount(o.threads));
    SvmFit fit;
    // The weights come from all rows, while the threshold written beside them comes from the
    // held-out scores of the fold fits.
    const std::vector<float> weights = fitFilterWeights(rows, choice.c, fit);
    if (!writeFilterFile(o.out, weights, choice.threshold, error))
        return false;

    // The written file as the module reads and applies it, on the fitted hits.
    MORV::FaceFilterHOG filter;
    // Load returns 0 on success. On failure the written file stays where it is.
    if (filter.Load(MORV::UTF8String(o.out.c_str())) != 0) {
        error = o.out + ": the module cannot read it";
        return false;
    }
    int kept = 0, removed = 0;
    const auto a0 = std::chrono::steady_clock::now();
    for (std::size_t r = 0; r < rows.data.rows(); ++r) {
        if (rows.sample[r] < 0)
            continue;
        const FilterSample& s = samples[rows.sample[r]];
        double score = 0.0;
        // Apply starts from the thumbnail's pixels and the plain confidence, not from the fitted
        // row, so the descriptor and the scaling of the features are tested along with the
        // weights. The hits were part of the fit, unlike in the figures chooseByFolds prints.
        const bool pass = filter.Apply(thumbnailView(s.view), s.confidence, score);
        if (rows.data.labels[r] > 0)
            kept += pass;
        else
            removed += !pass;
    }
    // The average per original hit, as mirrored rows are skipped above; it is printed in
    // microseconds.
    const double applySeconds = secondsSince(a0) / std::max(1, rows.faces + rows.falses);
    std::printf("wrote %s: C %.4g, %d epochs%s, threshold %.4f; on the fitted photos faces kept %d of %d, false hits "
                "removed %d of %d; Apply %.1f us a thumbnail; %.1f s in all\n",
                o.out.c_str(), choice.c, fit.epochs, fit.converged ? "" : " (not converged)", choice.threshold, kept,
                rows.faces, removed, rows.falses, applySeconds * 1e6, secondsSince(t0));
    return true;
}

} // namespace VexluneFilter
