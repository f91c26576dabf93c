// vexlune-operating-point: the pair (report level, filter threshold) of a
// model and its filter chosen on labelled photos, for vexlune-host's road for
// stills (the single-image request, 5 angles in 15-degree steps, the filter).
//
//   vexlune-operating-point --model FILE --filter FILE --labels LABELS...
//       [--photos DIR...] [--object-threshold P...] [--rotation-step DEG]
//       [--rotation-count N] [--ratio R] [--threads N] [--write-filter FILE]
//       [--write-level FILE]
//
// Every photo is decoded and turned by its EXIF orientation as vexlune-host
// does, and searched as the request searches it with the model at each
// report level of the grid (objectT, the detector's confidence; the model's
// own 0.5 among them), every face scored by the filter; a model without the
// scale focus pass is searched once at the lowest level, its faces cut at
// each level (the same faces). For every level and every filter threshold
// the request's answer is made again (the filter's verdict, the mapping and
// merge of the angles, the clip) and counted as vexlune-eval counts the
// host's records: intersection over union at least 0.3, greedy, profile
// faces may-find. Prints, per level, the faces found and false hits without
// the filter and the curve with it (the thresholds no other threshold of the
// level beats), then the chosen pair: the most faces found with false hits at
// most found / R (default 40), on a tie the fewer false hits, the wider range
// of thresholds, the higher level. --write-filter writes the filter with the
// chosen threshold, --write-level the level as the report level of the
// filtered road (the file FilterLevel + the model's file name beside the
// module, models/filter/FilterFile.h), which the single-image request uses
// in place of the model's objectT where the filter runs. The output and the
// files do not depend on the threads.
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "MORVFoundation/public/UTF8String.h"
#include "MORVPlugin/Vexlune/source/FaceFilterHog.h"
#include "MORVThreading/ThreadPoolManagement.h"
#include "commandline/ToolCommandLine.h"
#include "detection/model/DetectorData.h"
#include "host/tools/ExifOrientation.h"
#include "host/tools/ImageFiles.h"
#include "host/tools/ToolFailure.h"
#include "models/filter/FilterFile.h"
#include "models/filter/FilterPhotos.h"
#include "models/filter/FilterTrainer.h"
#include "models/filter/LoweredModel.h"
#include "models/filter/OperatingPoint.h"
#include "models/filter/ThumbnailCollector.h"
#include "models/writers/ModelFile.h"

using namespace VexluneFilter;

namespace {

struct Options {
    std::string model;
    std::string filter;
    std::vector<std::string> labels;
    std::vector<std::string> photos;
    std::vector<double> levels{0.5, 0.4, 0.3, 0.2, 0.15, 0.1, 0.07, 0.05, 0.03, 0.02, 0.01, 0.005, 0.002, 0.001};
    double rotationStep = 15.0;
    int rotationCount = 5;
    int ratio = 40;
    int threads = 0;
    std::string writeFilter;
    std::string writeLevel;
};

bool parse(int argc, char** argv, Options& o, int& code)
{
    VexluneCommandLine::ToolCommandLine app(
        "The report level and filter threshold of a model chosen on labelled photos for vexlune-host's road for "
        "stills.",
        "vexlune-operating-point");
    app.add_option("--model", o.model, "the detector model file as shipped")->required();
    app.add_option("--filter", o.filter, "its filter file")->required();
    app.add_option("--labels", o.labels, "label files of the photos (the validation split)")->required();
    app.add_option("--photos", o.photos, "folders to look for the photos in (after each label file's own)");
    app.add_option("--object-threshold", o.levels, "the grid of report levels (objectT, the detector's confidence)")
        ->check(CLI::Range(1e-9, 0.999999));
    app.add_option("--rotation-step", o.rotationStep, "degrees between the angles")->check(CLI::Range(0.0, 90.0));
    app.add_option("--rotation-count", o.rotationCount, "number of angles")->check(CLI::Range(1, 64));
    app.add_option("--ratio", o.ratio, "at most one false hit per this many faces found")->check(CLI::Range(1, 100000));
    app.add_option("--threads", o.threads, "threads of the search (0: every processor; the output is the same)")
        ->check(CLI::Range(0, 4096));
    app.add_option("--write-filter", o.writeFilter, "write the filter with the chosen threshold here");
    app.add_option("--write-level", o.writeLevel,
                   "write the chosen level as the report level of the filtered road (8 bytes, a double: "
                   "FilterLevel + the model's file name beside the module)");
    code = app.ParseOrAnswer(argc, argv);
    return code < 0;
}

// The picture as vexlune-host hands it to the module: decoded, turned by its
// EXIF orientation (decoded itself, or turned).
bool shownPicture(const std::string& path, MORV::ImageBGRA32& decoded, MORV::ImageBGRA32& turned,
                  const MORV::ImageBGRA32*& shown, std::string& error)
{
    try {
        const std::vector<uint8_t> bytes = VexluneHostTool::ReadFile(path);
        VexluneHostTool::DecodeImage(bytes, path, decoded);
        const int32_t orientation = VexluneHostTool::ExifOrientation(bytes.data(), bytes.size());
        shown = orientation == 1 ? &decoded : &turned;
        if (orientation != 1 && !VexluneHostTool::ShowOriented(decoded, orientation, turned)) {
            error = path + ": cannot be turned by its EXIF orientation";
            return false;
        }
        return true;
    } catch (const VexluneHostTool::Failure& f) {
        error = f.message;
        return false;
    }
}

struct Search {
    double objectT = 0.0;
    std::string model;  // the model at that level
};

// Every photo's requests at every search's level, workers photos at once,
// each photo's in a slot of its own.
bool searchPhotos(const std::vector<Search>& searches, const std::string& filterPath,
                  const std::vector<LabelledPhoto>& photos, const std::vector<float>& angles, unsigned workers,
                  std::vector<LabelledRequests>& out, std::string& error)
{
    workers = std::max(1u, std::min(workers, static_cast<unsigned>(photos.size())));
    out.assign(photos.size(), LabelledRequests());
    std::vector<std::string> errors(photos.size());
    std::atomic<std::size_t> next{0};
    std::atomic<bool> failed{false};
    auto work = [&]() {
        std::vector<boost::shared_ptr<DetectorAPI::FaceDetector>> detectors(searches.size());
        MORV::FaceFilterHOG filter;
        std::string e;
        for (std::size_t s = 0; s < searches.size(); ++s)
            if (!makeDetector(searches[s].model, true, detectors[s], e)) {
                errors[0] = e;
                failed = true;
                return;
            }
        if (filter.Load(MORV::UTF8String(filterPath.c_str())) != 0) {
            errors[0] = filterPath + ": the module cannot read it";
            failed = true;
            return;
        }
        for (std::size_t p = next++; p < photos.size() && !failed; p = next++) {
            MORV::ImageBGRA32 decoded, turned;
            const MORV::ImageBGRA32* picture = nullptr;
            if (!shownPicture(photos[p].path, decoded, turned, picture, errors[p]))
                continue;
            out[p].faces = photos[p].faces;
            out[p].perLevel.resize(searches.size());
            for (std::size_t s = 0; s < searches.size() && errors[p].empty(); ++s)
                if (!collectRequestHits(*detectors[s], filter, *picture, angles, out[p].perLevel[s], errors[p]))
                    errors[p] = photos[p].path + ": " + errors[p];
        }
    };
    return runPhotoWorkers(workers, work, errors, error);
}

std::string counts(const OperatingRange& r)
{
    char text[160];
    std::snprintf(text, sizeof(text), "%d / %d", r.found, r.falses);
    std::string s = text;
    if (r.profiles > 0)
        s += " (" + std::to_string(r.profiles) + " profiles)";
    return s;
}

std::string thresholds(const OperatingRange& r)
{
    char text[160];
    std::snprintf(text, sizeof(text), "filter threshold %.6g (scores %.6g to %.6g)", r.threshold(), r.below, r.above);
    return text;
}

} // namespace

int main(int argc, char** argv)
{
    const auto t0 = std::chrono::steady_clock::now();
    Options o;
    int code = 0;
    if (!parse(argc, argv, o, code))
        return code;
    MORVThreading::ThreadPoolManagement::SetThreadCount(o.threads);
    const unsigned workers = photoWorkers(o.threads);
    std::string error;
    std::vector<LabelledPhoto> photos;
    DetectionUtils::DetectorData data;
    if (!readLabelledPhotos(o.labels, o.photos, photos, error) || !VexluneModels::readModelFile(o.model, data, error)) {
        std::fprintf(stderr, "vexlune-operating-point: %s\n", error.c_str());
        return 1;
    }
    std::sort(o.levels.begin(), o.levels.end(), [](double a, double b) { return a > b; });
    o.levels.erase(std::unique(o.levels.begin(), o.levels.end()), o.levels.end());

    // The models at the levels searched, beside the filter output or in the
    // working folder; the lowest alone where the levels only cut the faces.
    const std::string base = (o.writeFilter.empty() ? std::string("vexlune-operating-point") : o.writeFilter) +
                             ".level-" + std::to_string(::getpid()) + "-";
    std::vector<Search> searches;
    std::vector<std::size_t> searchOf(o.levels.size());
    for (std::size_t k = 0; k < o.levels.size(); ++k) {
        if (data.doScaleFocus || k + 1 == o.levels.size())
            searches.push_back(Search{o.levels[k], base + std::to_string(k) + ".bin"});
        searchOf[k] = data.doScaleFocus ? k : 0;
    }
    bool written = true;
    for (const Search& s : searches)
        written = written && writeLoweredModel(o.model, static_cast<float>(s.objectT), s.model, error);
    std::vector<LabelledRequests> requests;
    const std::vector<float> angles = rotationAngles(o.rotationStep, o.rotationCount);
    const bool searched = written && searchPhotos(searches, o.filter, photos, angles, workers, requests, error);
    for (const Search& s : searches)
        std::remove(s.model.c_str());
    if (!searched) {
        std::fprintf(stderr, "vexlune-operating-point: %s\n", error.c_str());
        return 1;
    }
    std::fprintf(stderr, "vexlune-operating-point: %zu searches of %zu photos in %.1f s\n", searches.size(),
                 photos.size(), std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());

    int labelled = 0, profiles = 0;
    for (const LabelledPhoto& p : photos) {
        labelled += VexluneBench::frontalFaces(p.faces);
        profiles += static_cast<int>(p.faces.size()) - VexluneBench::frontalFaces(p.faces);
    }
    std::printf("%s with %s: %zu photos, %d faces (and %d profiles); %zu angles, %g-degree steps; faces found / "
                "false hits\n",
                o.model.c_str(), o.filter.c_str(), photos.size(), labelled, profiles, angles.size(), o.rotationStep);
    std::vector<OperatingRange> all;
    for (std::size_t k = 0; k < o.levels.size(); ++k) {
        const std::vector<OperatingRange> ranges = operatingRanges(requests, searchOf[k], o.levels[k]);
        std::printf("objectT %g: no filter %s; with the filter:\n", o.levels[k], counts(ranges.front()).c_str());
        for (const OperatingRange& r : curveOf(std::vector<OperatingRange>(ranges.begin() + 1, ranges.end())))
            std::printf("  %s at %s\n", counts(r).c_str(), thresholds(r).c_str());
        all.insert(all.end(), ranges.begin(), ranges.end());
    }
    OperatingRange chosen;
    if (!chooseOperatingPoint(all, o.ratio, chosen)) {
        std::fprintf(stderr, "vexlune-operating-point: no pair has at most one false hit per %d faces found\n",
                     o.ratio);
        return 1;
    }
    std::printf("chosen: objectT %g, %s: %s (at most one false hit per %d faces found)\n", chosen.objectT,
                thresholds(chosen).c_str(), counts(chosen).c_str(), o.ratio);
    if (!o.writeFilter.empty()) {
        MORV::FaceFilterHOG filter;
        if (filter.Load(MORV::UTF8String(o.filter.c_str())) != 0 ||
            !writeFilterFile(o.writeFilter, filter.GetWeights(), chosen.threshold(), error)) {
            std::fprintf(stderr, "vexlune-operating-point: %s\n", error.empty() ? "the filter cannot be read" : error.c_str());
            return 1;
        }
        std::printf("wrote %s\n", o.writeFilter.c_str());
    }
    if (!o.writeLevel.empty()) {
        if (!writeFilterLevelFile(o.writeLevel, chosen.objectT, error)) {
            std::fprintf(stderr, "vexlune-operating-point: %s\n", error.c_str());
            return 1;
        }
        std::printf("wrote %s\n", o.writeLevel.c_str());
    }
    return 0;
}
