// vexlune-rawhits [--threads N] [--angles N] [--step DEG] [--model-dir DIR] [--photo-dir DIR]
//                 [--model NAME]... [--photo FILE]... [--check DIR | --write DIR]
// What the single-image request of the module does with the shipped models on
// the test photos, exactly, as the detector's hit observer sees it: per work
// item (angle) every raw hit of the window search and of the scale-focus
// pass (box, classifier, confidence, scale) and every face the detector
// reported, with the filter's score and verdict where the model has a
// filter; then the faces of the request's answer. Scores and confidences are
// hexadecimal floats. Work that must not change results (speed work, moves)
// keeps this output byte for byte, single and multi-threaded.
//
// The request is the one a host makes (the objects of the module linked in,
// the photo handed over as pixels), with the angles 0, -step, +step, ...
// (--angles of them, 3 by default, step 15 degrees) searched side by side
// and the filter on where the model has one. The module's folder is this
// program's: the models and filters are linked into it under names of this
// process while it runs.
//
// Without --check or --write the report goes to standard output. --write DIR
// writes one golden file a model (DIR/NAME.txt); --check DIR compares with
// them and answers 1 on any difference. A golden file starts with the hash of
// the model (and filter) file it was made with and the request's angles:
// after a model change --check says how to write the files again instead of
// listing a difference.
//
// --threads N runs the pool with N threads, even on fewer processors (the
// golden check compares 1 and 8 with the same files); 0 takes every
// processor.
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include <tbb/global_control.h>

#include "BenchDetector.h"
#include "BenchImage.h"
#include "MORVFoundation/public/PropertyList.h"
#include "MORVFoundation/public/PropertyPointer.h"
#include "MORVPlugin/Vexlune/source/FeatureIds.h"
#include "MORVPlugin/Vexlune/source/Vexlune.h"
#include "MORVPlugin/api/source/Module.h"
#include "MORVPlugin/api/source/PluginHost.h"
#include "MORVThreading/ThreadPoolManagement.h"
#include "commandline/ToolCommandLine.h"
#include "detection/search/HitObserver.h"
#include "host/source/HostParameters.h"

using namespace VexluneBench;

namespace {

const char* const kRegenerate =
    "build the release tree, then run: build/release/bench/vexlune-rawhits --threads 1 --write tests/golden/data";

std::string formatLine(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string formatLine(const char* format, ...)
{
    char buffer[256];
    va_list args;
    va_start(args, format);
    std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    return buffer;
}

// FNV-1a over the bytes of a file; false when it cannot be read.
bool hashFile(const std::string& path, uint64_t& hash)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    hash = 1469598103934665603ull;
    char c;
    while (in.get(c)) {
        hash ^= static_cast<uint8_t>(c);
        hash *= 1099511628211ull;
    }
    return true;
}

std::string fileName(const std::string& path)
{
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// A file of the models' folder linked into the module's folder under a name
// of this process, for as long as the object lives.
class LinkedFile {
public:
    // The link is named "rawhits-PID-" + name, or name itself when exact.
    LinkedFile(const std::string& target, const std::string& name, bool exact = false)
        : mName(exact ? name : "rawhits-" + std::to_string(::getpid()) + "-" + name)
        , mPath(std::string(GetPluginResourceFolder(MORV::sMorvZuUidLite).c_str()) + mName)
    {
        ::unlink(mPath.c_str());
        mLinked = ::symlink(target.c_str(), mPath.c_str()) == 0;
    }
    ~LinkedFile()
    {
        if (mLinked)
            ::unlink(mPath.c_str());
    }
    LinkedFile(const LinkedFile&) = delete;
    LinkedFile& operator=(const LinkedFile&) = delete;

    bool linked() const { return mLinked; }
    const std::string& name() const { return mName; }
    const std::string& path() const { return mPath; }

private:
    std::string mName;
    std::string mPath;
    bool mLinked = false;
};

// The lines of each work item of the requests watched, collected from the
// threads that search them and handed out in the request's order of angles.
class RequestObserver : public DetectionUtils::HitObserver {
public:
    void workItem(int32_t imageIndex, float angle) override
    {
        std::lock_guard<std::mutex> lock(mMutex);
        Item& item = mItems[imageIndex];
        item.angle = angle;
        item.named = true;
    }

    void rawHit(int32_t imageIndex, const DetectionUtils::VqRestrictedBounds& bounds, float confidence,
                DetectorAPI::DetectorID id, bool focus) override
    {
        const DetectionUtils::IntRect r = bounds.rect();
        add(imageIndex, formatLine("%s %d %d %d %d %d %a scale %d", focus ? "focus" : "raw", r.x0, r.y0, r.x1, r.y1,
                                   static_cast<int>(id), static_cast<double>(confidence), bounds.scale.index));
    }

    void face(int32_t imageIndex, const DetectionUtils::ObservedFace& f) override
    {
        std::string line = formatLine("face %d %d %d %d %d %a %a", f.x, f.y, f.width, f.height, f.detectorID,
                                      f.confidence, f.angle);
        if (f.filtered)
            line += formatLine(" filter %a %s", f.filterScore, f.kept ? "kept" : "dropped");
        add(imageIndex, line);
    }

    // The lines of the items seen since the last call, each item's after a
    // line naming its angle: the angles in the request's order (0, -step,
    // +step, ...), each item's lines in the order the search gave them.
    std::vector<std::string> take()
    {
        std::map<int32_t, Item> items;
        {
            std::lock_guard<std::mutex> lock(mMutex);
            items.swap(mItems);
        }
        std::vector<const Item*> order;
        for (const auto& entry : items)
            order.push_back(&entry.second);
        std::stable_sort(order.begin(), order.end(), [](const Item* a, const Item* b) {
            const float ma = std::fabs(a->angle), mb = std::fabs(b->angle);
            return ma != mb ? ma < mb : a->angle < b->angle;
        });
        std::vector<std::string> lines;
        for (const Item* item : order) {
            lines.push_back(item->named ? formatLine("item angle %a", static_cast<double>(item->angle))
                                        : std::string("item of no request"));
            lines.insert(lines.end(), item->lines.begin(), item->lines.end());
        }
        return lines;
    }

private:
    struct Item {
        float angle = 0.0f;
        bool named = false;
        std::vector<std::string> lines;
    };

    void add(int32_t imageIndex, std::string line)
    {
        std::lock_guard<std::mutex> lock(mMutex);
        mItems[imageIndex].lines.push_back(std::move(line));
    }

    std::mutex mMutex;
    std::map<int32_t, Item> mItems;
};

// The single-image request of the watched photo, as a host makes it.
struct RequestSetup {
    std::string detectorType;
    std::string filterType;   // empty: no filter
    int32_t angles = 1;
    double stepDegrees = 0.0;
};

// One request through the plug-in object: the work items' lines, then the
// faces of the answer (or its code when it failed).
std::vector<std::string> runRequest(MORV::VexlunePlugin& plugin, RequestObserver& observer,
                                    const RequestSetup& setup, const RgbImage& image)
{
    std::vector<uint8_t> bgra(static_cast<size_t>(image.width) * image.height * 4);
    for (size_t p = 0; p < static_cast<size_t>(image.width) * image.height; ++p) {
        bgra[4 * p + 0] = image.pixels[3 * p + 2];
        bgra[4 * p + 1] = image.pixels[3 * p + 1];
        bgra[4 * p + 2] = image.pixels[3 * p + 0];
        bgra[4 * p + 3] = 255;
    }
    MORV::PropertyList options;
    options.AddKey("DetectorType");
    options.AddString(setup.detectorType.c_str());
    if (!setup.filterType.empty()) {
        options.AddKey("FilterFalsePositives");
        options.AddBool(true);
        options.AddKey("FilterType");
        options.AddString(setup.filterType.c_str());
    }
    if (setup.angles > 1) {
        options.AddFloat64("RotationStepAngleDeg", setup.stepDegrees);
        options.AddSInt32("RotationStepMaxCount", setup.angles);
        options.AddSInt32("RotationThreads", setup.angles);
    }
    options.AddSInt32("Width", image.width);
    options.AddSInt32("Height", image.height);
    options.AddKey("ImageOriginBottomLeft");
    options.AddBool(false);
    const uint8_t* pixels = bgra.data();
    const std::vector<uint8_t> params = VexluneHost::ListWithBinary(options, "ImageDataPtr", &pixels, sizeof(pixels));

    void* data = nullptr;
    int32_t size = 0;
    MORV::PluginHost host(nullptr);
    const int32_t answer = plugin.DoFeatureAlgorithmRequest(MORV::sMorvZuUidLite, nullptr, params.data(),
                                                            static_cast<int32_t>(params.size()), &data, &size, &host);
    std::vector<std::string> lines = observer.take();
    if (answer != 0)
        lines.push_back(formatLine("answer code %d", answer));
    if (data == nullptr || size <= 0)
        return lines;
    const MORV::PropertyList result(static_cast<const void*>(data), size);
    MORV::PropertyList rects;
    if (result.HasKey("frame"))
        result["frame"]["allRects"].GetNodeContentShallow(rects);
    MORV::PropertyList all;
    if (result.HasKey("AllFaces"))
        result["AllFaces"].GetNodeContentShallow(all);
    for (int32_t i = 0; i < rects.GetCount(); ++i) {
        const MORV::PropertyPointer r = rects[i];
        const MORV::PropertyPointer face = all[("Face_" + std::to_string(i)).c_str()];
        lines.push_back(formatLine("answer %d %d %d %d %a %a", r["blx"].AsSInt32(), r["bly"].AsSInt32(),
                                   r["trx"].AsSInt32(), r["try"].AsSInt32(), r["confidence"].AsFloat64(),
                                   face.IsValid() ? face["Rotation"].AsFloat64() : 0.0));
    }
    return lines;
}

// A golden file: its header lines and the lines of each photo.
struct Golden {
    std::string header;
    std::map<std::string, std::vector<std::string>> photos;
};

bool readGolden(const std::string& path, Golden& out)
{
    std::ifstream in(path);
    if (!in)
        return false;
    std::string line;
    std::vector<std::string>* current = nullptr;
    while (std::getline(in, line)) {
        if (line.compare(0, 8, "# photo ") == 0)
            current = &out.photos[line.substr(8)];
        else if (!current && line.compare(0, 2, "# ") == 0)
            out.header += line + "\n";
        else if (current && !line.empty() && line[0] != '#')
            current->push_back(line);
    }
    return true;
}

const char kDescription[] =
    "What the single-image request does with the shipped models on the test photos, exactly: per\n"
    "angle every raw hit and every face of the detector with the filter's score and verdict, then\n"
    "the answer's faces (scores and confidences as hexadecimal floats); on the standard output\n"
    "unless --check or --write is given.\n";

} // namespace

int main(int argc, char** argv)
{
    int threads = 1;
    int angles = 3;
    double stepDegrees = 15.0;
    std::string modelDir = VEXLUNE_MODULE_DIR;
    std::string photoDir = VEXLUNE_TESTDATA_DIR;
    std::string checkDir, writeDir;
    std::vector<std::string> models, photos;
    VexluneCommandLine::ToolCommandLine app(kDescription, "vexlune-rawhits");
    app.AddNumber("--threads", threads, "the pool's threads, even on fewer processors (default 1); 0 every processor",
                  0, 1024);
    app.AddNumber("--angles", angles, "the angles of the request: 0, -step, +step, ... (default 3)", 1, 25);
    app.add_option("--step", stepDegrees, "the step between the angles in degrees (default 15)")
        ->check(CLI::Range(0.0, 90.0))
        ->type_name("DEG");
    app.add_option("--model-dir", modelDir, "the models' folder (default: the module's)")->type_name("DIR");
    app.add_option("--photo-dir", photoDir, "the photos' folder (default: the test photos')")->type_name("DIR");
    app.AddRepeatable("--model", models, "a model's name without .bin; repeatable (default: Detector1, 2 and 3)",
                      "NAME");
    app.AddRepeatable("--photo", photos, "a photo of the photo folder; repeatable (default: the four test photos)",
                      "FILE");
    CLI::Option* check = app.add_option("--check", checkDir,
                                        "compare with the golden files DIR/NAME.txt; exit code 1 on any difference")
                             ->type_name("DIR");
    app.add_option("--write", writeDir, "write the golden files DIR/NAME.txt")->type_name("DIR")->excludes(check);
    if (const int done = app.ParseOrAnswer(argc, argv); done >= 0)
        return done;
    if (models.empty())
        models = {"Detector1", "Detector2", "Detector3"};
    if (photos.empty())
        photos = {"astronaut.png", "grace_hopper.jpg", "rocket.jpg", "solvay_1927.png"};

    std::vector<std::pair<std::string, RgbImage>> images;
    for (const std::string& p : photos) {
        RgbImage image;
        std::string error;
        if (!loadRgbImage(photoDir + "/" + p, image, error)) {
            std::fprintf(stderr, "vexlune-rawhits: %s\n", error.c_str());
            return 1;
        }
        images.emplace_back(fileName(p), std::move(image));
    }

    // The runtime may start as many threads as asked for, whatever the
    // processors: the pool then has them on a small machine too.
    std::unique_ptr<tbb::global_control> allowed;
    if (threads > 1)
        allowed.reset(new tbb::global_control(tbb::global_control::max_allowed_parallelism,
                                              static_cast<size_t>(threads)));
    setThreadCount(threads);
    MORVThreading::ThreadPoolManagement::AttachToPool(0);
    const int32_t poolThreads = MORVThreading::ThreadPoolManagement::ThreadCount();
    if (threads > 0 && poolThreads != threads) {
        // A check that claims a thread count must have run with it.
        std::fprintf(stderr, "vexlune-rawhits: the pool could start %d of the %d threads asked for\n", poolThreads,
                     threads);
        MORVThreading::ThreadPoolManagement::RemoveFromPool();
        return 1;
    }
    RequestObserver observer;
    const DetectionUtils::ScopedHitObserver watching(observer);
    int failures = 0;
    for (const std::string& name : models) {
        const std::string path = modelDir + "/" + name + ".bin";
        const std::string filterPath = modelDir + "/Filter" + name + ".bin";
        uint64_t hash = 0;
        uint64_t filterHash = 0;
        const bool filtered = hashFile(filterPath, filterHash);
        const LinkedFile model(path, name + ".bin");
        std::unique_ptr<LinkedFile> filter;
        if (filtered)
            filter.reset(new LinkedFile(filterPath, "Filter" + name + ".bin"));
        // The filtered road's report level, found by the detector's name.
        const std::string levelPath = modelDir + "/FilterLevel" + name + ".bin";
        uint64_t levelHash = 0;
        std::unique_ptr<LinkedFile> level;
        if (filtered && hashFile(levelPath, levelHash))
            level.reset(new LinkedFile(levelPath, "FilterLevel" + model.name(), true));
        if (!hashFile(path, hash) || !model.linked() || (filter && !filter->linked()) || (level && !level->linked())) {
            std::fprintf(stderr, "vexlune-rawhits: %s: the model cannot be read or linked as %s\n", path.c_str(),
                         model.path().c_str());
            return 1;
        }
        const std::string header =
            formatLine("# model %s.bin fnv1a64 %016llx\n", name.c_str(), static_cast<unsigned long long>(hash)) +
            (filtered ? formatLine("# filter Filter%s.bin fnv1a64 %016llx\n", name.c_str(),
                                   static_cast<unsigned long long>(filterHash))
                      : std::string("# filter none\n")) +
            (level ? formatLine("# level FilterLevel%s.bin fnv1a64 %016llx\n", name.c_str(),
                                static_cast<unsigned long long>(levelHash))
                   : std::string()) +
            formatLine("# request angles %d step %a degrees\n", angles, stepDegrees);
        std::ostringstream report;
        report << header;
        RequestSetup setup;
        setup.detectorType = model.name();
        setup.filterType = filter ? filter->name() : std::string();
        setup.angles = angles;
        setup.stepDegrees = stepDegrees;
        std::map<std::string, std::vector<std::string>> computed;
        {
            // One object for the model's photos, as a host keeps it.
            MORV::VexlunePlugin plugin;
            for (const auto& [photo, image] : images) {
                computed[photo] = runRequest(plugin, observer, setup, image);
                report << "# photo " << photo << "\n";
                for (const std::string& line : computed[photo])
                    report << line << "\n";
            }
        }

        if (!writeDir.empty()) {
            const std::string out = writeDir + "/" + name + ".txt";
            std::ofstream file(out);
            file << report.str();
            if (!file) {
                std::fprintf(stderr, "vexlune-rawhits: cannot write %s\n", out.c_str());
                return 1;
            }
            std::printf("wrote %s\n", out.c_str());
        } else if (!checkDir.empty()) {
            Golden golden;
            const std::string goldenPath = checkDir + "/" + name + ".txt";
            if (!readGolden(goldenPath, golden)) {
                std::printf("%s: no golden file; to write them, %s\n", goldenPath.c_str(), kRegenerate);
                ++failures;
                continue;
            }
            if (golden.header != header) {
                std::printf("%s: made with other model or filter files or another request:\n%snow:\n%sto write the "
                            "golden files again, %s\n",
                            goldenPath.c_str(), golden.header.c_str(), header.c_str(), kRegenerate);
                ++failures;
                continue;
            }
            const int failuresBefore = failures;
            for (const auto& [photo, lines] : computed) {
                auto it = golden.photos.find(photo);
                if (it == golden.photos.end()) {
                    std::printf("%s: no lines for %s\n", goldenPath.c_str(), photo.c_str());
                    ++failures;
                    continue;
                }
                const std::vector<std::string>& want = it->second;
                size_t k = 0;
                while (k < want.size() && k < lines.size() && want[k] == lines[k])
                    ++k;
                if (k == want.size() && k == lines.size())
                    continue;
                ++failures;
                std::printf("%s %s: differs at line %zu of the photo (%zu lines expected, %zu found)\n"
                            "  expected: %s\n  found:    %s\n",
                            name.c_str(), photo.c_str(), k + 1, want.size(), lines.size(),
                            k < want.size() ? want[k].c_str() : "(end)", k < lines.size() ? lines[k].c_str() : "(end)");
            }
            if (failures == failuresBefore)
                std::printf("%s: %zu photos identical with %d threads\n", name.c_str(), computed.size(), poolThreads);
        } else {
            std::fputs(report.str().c_str(), stdout);
        }
    }
    MORVThreading::ThreadPoolManagement::RemoveFromPool();
    return failures ? 1 : 0;
}
