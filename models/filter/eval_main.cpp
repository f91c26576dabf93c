// vexlune-filter-eval: the single-image request on labelled photos with and
// without the false-positive filter, at the model's own level and at a
// lowered one, upright and with a rotation search; faces found and false
// hits (intersection over union at least 0.3, as vexlune-eval matches) and
// the time of a request, and the CPU time of the filter step (cutting the
// thumbnails and applying the filter) on one thread.
//
//   vexlune-filter-eval --model FILE --filter FILE --labels LABELS...
//       [--photos DIR...] [--object-threshold P...] [--rotation-step DEG]
//       [--rotation-count N] [--repeat N] [--list]
//
// The request reads its files from the folder of the program that holds the
// module's objects, here this tool's own folder: the model, its lowered
// copies and the filter are placed there under names of this process for
// the run. --list prints every photo's counts.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "FaceLabels.h"
#include "MORVFoundation/public/PropertyList.h"
#include "MORVFoundation/public/PropertyPointer.h"
#include "MORVPlugin/Vexlune/source/FaceFilterHog.h"
#include "MORVPlugin/Vexlune/source/Vexlune.h"
#include "MORVPlugin/api/source/Module.h"
#include "MORVPlugin/api/source/PluginHost.h"
#include "commandline/ToolCommandLine.h"
#include "host/source/HostParameters.h"
#include "models/filter/FilterPhotos.h"
#include "models/filter/LoweredModel.h"
#include "models/filter/ThumbnailCollector.h"

using namespace VexluneFilter;

namespace {

const char kLite[] = "zelbrin.vantrel.morv.zu.vexlune.lite";

struct Options {
    std::string model;
    std::string filter;
    std::vector<std::string> labels;
    std::vector<std::string> photos;
    std::vector<double> levels; // objectT of the lowered models
    double rotationStep = 15.0;
    int rotationCount = 5;
    int repeat = 1;
    bool list = false;
};

// false after printing the help or a message (exit code in code).
bool parse(int argc, char** argv, Options& o, int& code)
{
    VexluneCommandLine::ToolCommandLine app(
        "The single-image request on labelled photos with and without the false-positive filter.",
        "vexlune-filter-eval");
    app.add_option("--model", o.model, "the detector model file")->required();
    app.add_option("--filter", o.filter, "the filter file")->required();
    app.add_option("--labels", o.labels, "label files of the photos")->required();
    app.add_option("--photos", o.photos, "folders to look for the photos in (after each label file's own)");
    app.add_option("--object-threshold", o.levels, "lowered levels (objectT) to measure as well")
        ->check(CLI::Range(1e-9, 0.999999));
    app.add_option("--rotation-step", o.rotationStep, "degrees between the angles")->check(CLI::Range(0.0, 90.0));
    app.add_option("--rotation-count", o.rotationCount, "number of angles")->check(CLI::Range(1, 64));
    app.add_option("--repeat", o.repeat, "timed requests per photo")->check(CLI::Range(1, 100));
    app.add_flag("--list", o.list, "every photo's counts");
    code = app.ParseOrAnswer(argc, argv);
    return code < 0;
}

// A file placed in the request's folder for the run, removed at the end.
class PlacedFile {
public:
    explicit PlacedFile(const std::string& name)
        : mName("filter-eval-" + std::to_string(::getpid()) + "-" + name),
          mPath(std::string(GetPluginResourceFolder(kLite).c_str()) + mName)
    {
    }
    ~PlacedFile() { ::unlink(mPath.c_str()); }
    PlacedFile(const PlacedFile&) = delete;
    PlacedFile& operator=(const PlacedFile&) = delete;
    bool LinkTo(const std::string& target)
    {
        char* real = ::realpath(target.c_str(), nullptr);
        const bool ok = real != nullptr && ::symlink(real, mPath.c_str()) == 0;
        std::free(real);
        return ok;
    }
    const std::string& Name() const { return mName; }
    const std::string& Path() const { return mPath; }

private:
    std::string mName;
    std::string mPath;
};

struct Setting {
    std::string label;
    std::string detector;   // file name in the request's folder
    std::string path;       // and its path
    bool filter = false;
    bool rotations = false;
};

struct Tally {
    VexluneBench::MatchCounts counts;
    double seconds = 0.0;
    int requests = 0;
    int failures = 0;
};

// The faces of one request, or false when it answers non-zero.
bool request(MORV::VexlunePlugin& plugin, const std::vector<uint8_t>& params, std::vector<VexluneBench::FaceBox>& faces)
{
    void* data = nullptr;
    int32_t size = 0;
    MORV::PluginHost host(nullptr);
    const int32_t answer = plugin.DoFeatureAlgorithmRequest(kLite, nullptr, params.data(),
                                                            static_cast<int32_t>(params.size()), &data, &size, &host);
    faces.clear();
    if (answer != 0 || data == nullptr || size <= 0)
        return answer == 0;
    const MORV::PropertyList list(static_cast<const void*>(data), size);
    if (!list.HasKey("frame"))
        return true;
    MORV::PropertyList rects;
    if (!list["frame"]["allRects"].GetNodeContentShallow(rects))
        return false;
    for (int32_t i = 0; i < rects.GetCount(); ++i) {
        const MORV::PropertyPointer p = rects[i];
        VexluneBench::FaceBox b;
        b.x = p["blx"].AsSInt32();
        b.y = p["bly"].AsSInt32();
        b.width = p["trx"].AsSInt32() - b.x;
        b.height = p["try"].AsSInt32() - b.y;
        b.confidence = p["confidence"].AsFloat64();
        faces.push_back(b);
    }
    return true;
}

// The filter step of the setting's requests on the photos, timed on this
// thread alone: ", filter step X ms CPU a request (Y thumbnails)".
bool filterCost(const Setting& s, const std::vector<LabelledPhoto>& photos, const MORV::FaceFilterHOG& filter,
                const Options& o, std::string& text, std::string& error)
{
    boost::shared_ptr<DetectorAPI::FaceDetector> detector;
    if (!makeDetector(s.path, true, detector, error))
        return false;
    const std::vector<float> angles =
        s.rotations ? rotationAngles(o.rotationStep, o.rotationCount) : std::vector<float>{0.0f};
    FilterCost cost;
    cost.filter = &filter;
    for (const LabelledPhoto& photo : photos) {
        MORV::ImageBGRA32 image;
        std::vector<FilterSample> samples;
        if (!decodePhoto(photo.path, image, error) || !collectSamples(*detector, image, angles, samples, error, &cost))
            return false;
    }
    char line[128];
    std::snprintf(line, sizeof(line), ", filter step %.2f ms CPU a request (%.1f thumbnails, %.0f us each)",
                  1000.0 * cost.seconds / photos.size(), double(cost.thumbnails) / photos.size(),
                  cost.thumbnails ? 1e6 * cost.seconds / cost.thumbnails : 0.0);
    text = line;
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    Options o;
    int code = 0;
    if (!parse(argc, argv, o, code))
        return code;
    std::string error;
    std::vector<LabelledPhoto> photos;
    if (!readLabelledPhotos(o.labels, o.photos, photos, error)) {
        std::fprintf(stderr, "vexlune-filter-eval: %s\n", error.c_str());
        return 1;
    }

    PlacedFile model("model.bin");
    PlacedFile filter("filter.bin");
    if (!model.LinkTo(o.model) || !filter.LinkTo(o.filter)) {
        std::fprintf(stderr, "vexlune-filter-eval: cannot place the model and the filter in %s\n",
                     std::string(GetPluginResourceFolder(kLite).c_str()).c_str());
        return 1;
    }
    std::vector<std::unique_ptr<PlacedFile>> lowered;
    std::vector<Setting> settings;
    auto addSettings = [&](const std::string& level, const PlacedFile& detector) {
        for (bool rotations : {false, true})
            for (bool filterOn : {false, true})
                settings.push_back(Setting{level, detector.Name(), detector.Path(), filterOn, rotations});
    };
    addSettings("model's level", model);
    for (double p : o.levels) {
        char name[64];
        std::snprintf(name, sizeof(name), "objectT %.4g", p);
        lowered.push_back(std::make_unique<PlacedFile>("lowered-" + std::to_string(lowered.size()) + ".bin"));
        if (!writeLoweredModel(o.model, static_cast<float>(p), lowered.back()->Path(), error)) {
            std::fprintf(stderr, "vexlune-filter-eval: %s\n", error.c_str());
            return 1;
        }
        addSettings(name, *lowered.back());
    }

    MORV::FaceFilterHOG filterModel;
    if (filterModel.Load(MORV::UTF8String(o.filter.c_str())) != 0) {
        std::fprintf(stderr, "vexlune-filter-eval: %s: the module cannot read it\n", o.filter.c_str());
        return 1;
    }
    int labelled = 0;
    for (const LabelledPhoto& p : photos)
        labelled += VexluneBench::frontalFaces(p.faces);
    std::printf("%zu photos, %d labelled faces; rotation search %g degrees, %d angles\n", photos.size(), labelled,
                o.rotationStep, o.rotationCount);
    for (const Setting& s : settings) {
        Tally t;
        for (const LabelledPhoto& photo : photos) {
            std::vector<uint8_t> bytes;
            if (!readFileBytes(photo.path, bytes)) {
                std::fprintf(stderr, "vexlune-filter-eval: %s: cannot be read\n", photo.path.c_str());
                return 1;
            }
            MORV::PropertyList options;
            options.AddKey("DetectorType");
            options.AddString(s.detector.c_str());
            if (s.filter) {
                options.AddKey("FilterType");
                options.AddString(filter.Name().c_str());
                options.AddKey("FilterFalsePositives");
                options.AddBool(true);
            }
            if (s.rotations) {
                options.AddFloat64("RotationStepAngleDeg", o.rotationStep);
                options.AddSInt32("RotationStepMaxCount", o.rotationCount);
                options.AddSInt32("RotationThreads", o.rotationCount);
            }
            const std::vector<uint8_t> params = VexluneHost::ListWithBinary(options, "ImageData", bytes.data(), bytes.size());
            // One object per setting and photo keeps the slot caches of one
            // setting out of the next; the first request loads the model.
            MORV::VexlunePlugin plugin;
            std::vector<VexluneBench::FaceBox> faces;
            if (!request(plugin, params, faces)) {
                ++t.failures;
                continue;
            }
            const auto t0 = std::chrono::steady_clock::now();
            for (int r = 0; r < o.repeat; ++r)
                request(plugin, params, faces);
            t.seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
            t.requests += o.repeat;
            const VexluneBench::MatchCounts c = VexluneBench::matchFaces(photo.faces, faces, 0.3);
            t.counts += c;
            if (o.list)
                std::printf("  %s: found %d, false %d, missed %d\n", photo.path.c_str(), c.truePositives,
                            c.falsePositives, c.misses);
        }
        std::string cost;
        if (s.filter && !filterCost(s, photos, filterModel, o, cost, error)) {
            std::fprintf(stderr, "vexlune-filter-eval: %s\n", error.c_str());
            return 1;
        }
        std::printf("%-14s %-8s %-7s: found %3d of %d, false %3d, %.1f ms a request%s%s\n", s.label.c_str(),
                    s.rotations ? "rotation" : "upright", s.filter ? "filter" : "none", t.counts.truePositives,
                    labelled, t.counts.falsePositives, t.requests ? 1000.0 * t.seconds / t.requests : 0.0,
                    cost.c_str(), t.failures ? (" (" + std::to_string(t.failures) + " requests failed)").c_str() : "");
    }
    return 0;
}
