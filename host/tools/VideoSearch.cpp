#include "host/tools/VideoSearch.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "MORVFoundation/public/PropertyList.h"
#include "MORVFoundation/public/PropertyPointer.h"
#include "MORVFoundation/public/RationalTime.h"
#include "host/source/HostMediaData.h"
#include "host/source/HostMediaStore.h"
#include "host/source/HostParameters.h"
#include "host/source/HostPlugin.h"
#include "host/source/HostProgress.h"
#include "host/source/HostSceneCutDetector.h"
#include "host/source/HostServices.h"
#include "host/tools/FaceBox.h"
#include "host/tools/FacesPlugin.h"
#include "host/tools/FeatureIds.h"
#include "host/tools/ParallelFrames.h"
#include "host/tools/ProgressBar.h"
#include "host/tools/ReadAheadSource.h"
#include "host/tools/ToolFailure.h"

namespace VexluneHostTool {

namespace {

constexpr double kDegreesPerRadian = 57.29577951308232;

// The precision of the record's numbers: times in whole 100 ns ticks, as
// the module's time codes are, and angles in millionths of a degree (the
// angle reaches the host in radians, so -15 degrees would print as
// -14.999999999999998).
constexpr double kTicksPerSecond = 1e7;
constexpr double kAngleSteps = 1e6;

double Rounded(double value, double steps)
{
    return std::round(value * steps) / steps;
}

double Seconds(double t)
{
    return Rounded(t, kTicksPerSecond);
}

struct ListedFace {
    FaceBox box;
    double angle, confidence;
    int32_t detector;
};

FaceBox BoxOf(const MORV::PropertyPointer& p)
{
    const int32_t blx = p["blx"].AsSInt32();
    const int32_t bly = p["bly"].AsSInt32();
    return {blx, bly, p["trx"].AsSInt32() - blx, p["try"].AsSInt32() - bly};
}

// One frame through one faces object: its blob, when it answered one, and
// the frame's histogram (the rows' order does not matter to a histogram).
FrameOutcome AnalyseFrame(FacesPlugin& faces, const MORV::RationalTime& time, const std::vector<uint8_t>& pixels,
                          int32_t W, int32_t H)
{
    FrameOutcome outcome;
    const VexluneHost::FrameResult r = faces.Process(time, pixels.data(), outcome.failed);
    if (r.data != nullptr && r.size >= 12) {
        outcome.hasFaces = true;
        const uint8_t* bytes = static_cast<const uint8_t*>(r.data);
        outcome.faces.assign(bytes, bytes + r.size);
    }
    outcome.histogram = VexluneHost::FrameHistogram(pixels.data(), W, H, W * 4);
    return outcome;
}

// What the faces objects of a video may hold together, and what one object
// holds per pixel of a frame while it searches one (its frame, the module's
// tables and copies of it: 1.8 GB measured for 8192 x 8192).
constexpr double kVideoMemoryBudget = 4294967296.0;
constexpr double kHeldBytesPerFramePixel = 28.0;

// The frame threads of the options: 0 picks kDefaultFrameThreads, or one
// per processor where there are fewer; either way no more objects than the
// budget holds for frames of W x H (at least one).
size_t FrameThreads(const ToolOptions& o, int32_t W, int32_t H)
{
    const size_t asked = o.frameThreads > 0 ? static_cast<size_t>(o.frameThreads)
                                            : std::min<size_t>(Processors(), kDefaultFrameThreads);
    const double perObject = kHeldBytesPerFramePixel * std::max(1, W) * std::max(1, H);
    const size_t fit = static_cast<size_t>(std::max(1.0, std::floor(kVideoMemoryBudget / perObject)));
    return std::min(asked, fit);
}

// What the frames gave besides the stored blobs.
struct FrameTally {
    size_t facesFound = 0;
    std::vector<int64_t> analysedFrames; // that answered a blob, with faces or none
    std::vector<int64_t> failedFrames; // whose search failed in the module
};

// The per-frame faces of every frame, stored in frame order with the
// histograms for the requests that follow; one faces object on this thread,
// or several on threads of their own. Answers the frame count.
int64_t ProcessFrames(const LoadedModule& module, const ToolOptions& o, FrameSource& source,
                      VexluneHost::HostMediaStore& store, VexluneHost::HostSceneCutDetector& cuts,
                      MORV::PropertyList& faceOptions, FrameTally& tally)
{
    const int32_t W = source.Width();
    const int32_t H = source.Height();
    const int64_t rateNum = source.RateNumerator();
    const int64_t rateDen = source.RateDenominator();
    auto timeOf = [&](int64_t frame) { return MORV::RationalTime(frame * rateDen, rateNum); };
    std::vector<std::unique_ptr<FacesPlugin>> objects;
    const size_t threads = FrameThreads(o, W, H);
    if (o.verbose)
        std::fprintf(stderr, "vexlune-host: a video of %d x %d at %lld/%lld frames per second, %zu faces objects\n", W,
                     H, static_cast<long long>(rateNum), static_cast<long long>(rateDen), threads);
    // Each frame is spread over the module's pool as well: the pool balances
    // light frames against heavy ones and the last frames of a video, which
    // measured as fast as or faster than frames each on one thread.
    for (size_t k = 0; k < threads; ++k)
        objects.emplace_back(new FacesPlugin(module, W, H, rateNum, rateDen, o.skipFrames, o.detector, false));
    faceOptions = FaceFrameOptions(o.skipFrames, o.detector);

    ProgressBar bar(o.quiet, source.FrameCountHint());
    auto commit = [&](int64_t frame, FrameOutcome&& outcome) {
        const MORV::RationalTime time = timeOf(frame);
        if (outcome.failed)
            tally.failedFrames.push_back(frame);
        if (outcome.hasFaces) {
            tally.analysedFrames.push_back(frame);
            store.AddItem(kFaces, time, outcome.faces.data(), outcome.faces.size());
            int32_t count = 0;
            std::memcpy(&count, outcome.faces.data() + 8, 4);
            tally.facesFound += static_cast<size_t>(std::max(0, count));
        }
        cuts.AddHistogram(std::move(outcome.histogram));
        const std::vector<float>& histogram = cuts.LastHistogram();
        store.AddItem(kHistogram, time, histogram.data(), histogram.size() * sizeof(float));
        if ((frame + 1) % 4 == 0)
            bar.Show(frame + 1, tally.facesFound);
    };
    int64_t frames = 0;
    try {
        if (objects.size() == 1) {
            ReadAheadSource ahead(source);
            std::vector<uint8_t> pixels;
            while (ahead.Next(pixels)) {
                commit(frames, AnalyseFrame(*objects[0], timeOf(frames), pixels, W, H));
                ++frames;
            }
        } else {
            frames = RunFramesInParallel(
                source, objects, int64_t(o.skipFrames) + 1,
                [&](FacesPlugin& faces, int64_t frame, const std::vector<uint8_t>& pixels) {
                    return AnalyseFrame(faces, timeOf(frame), pixels, W, H);
                },
                commit);
        }
    } catch (...) {
        bar.Finish();
        throw;
    }
    bar.Show(frames, tally.facesFound);
    bar.Finish();
    return frames;
}

} // namespace

nlohmann::ordered_json SearchVideo(const LoadedModule& module, const ToolOptions& o, FrameSource& source,
                                   const std::string& name)
{
    using Json = nlohmann::ordered_json;
    module.CheckDetector(o.detector);
    const int32_t W = source.Width();
    const int32_t H = source.Height();
    const int64_t rateNum = source.RateNumerator();
    const int64_t rateDen = source.RateDenominator();
    const double frameDuration = static_cast<double>(rateDen) / static_cast<double>(rateNum);

    VexluneHost::HostMediaStore store;
    VexluneHost::HostSceneCutDetector cuts;
    MORV::PropertyList faceOptions;
    FrameTally tally;
    const auto start = std::chrono::steady_clock::now();
    const int64_t frameCount = ProcessFrames(module, o, source, store, cuts, faceOptions, tally);
    const std::string truncation = source.Truncation();
    const std::vector<std::string> damage = source.Damage();
    if (frameCount == 0)
        throw Failure(kExitInput, name + " holds no complete frame" + (truncation.empty() ? "" : ": " + truncation) +
                                      (damage.empty() ? "" : ": " + damage.front()));

    // What the host knows of the medium, and the parameters the faces ran with.
    const double endTime = static_cast<double>(frameCount - 1) * frameDuration;
    const MORV::PropertyList info("FrameDuration%dAssetEndTime%d", frameDuration, endTime);
    const std::vector<uint8_t> infoBytes = VexluneHost::ListBytes(info.GetData(), info.GetDataUsed());
    store.AddItem(kMediaInfo, MORV::RationalTime(0, rateNum), infoBytes.data(), infoBytes.size());
    store.SetItemDuration(kFaces, frameDuration);
    store.SetItemDuration(kHistogram, frameDuration);
    store.SetItemDuration(kMediaInfo, frameDuration);
    const MORV::PropertyList cutList = VexluneHost::SceneCutList(cuts.Cuts());
    store.SetResult(kSceneCuts, {}, VexluneHost::ListBytes(cutList.GetData(), cutList.GetDataUsed()));
    store.SetParameters(kFaces, VexluneHost::ListBytes(faceOptions.GetData(), faceOptions.GetDataUsed()));

    VexluneHost::HostMediaData media(store);
    VexluneHost::HostProgress progress;
    VexluneHost::HostServices services(store, &progress);
    auto frameOf = [&](double t) { return static_cast<int64_t>(std::floor(t / frameDuration + 0.5)); };
    auto faceJson = [](const ListedFace& f) {
        return Json{{"box", BoxJson(f.box)},
                    {"rotation", Rounded(f.angle * kDegreesPerRadian, kAngleSteps)},
                    {"score", f.confidence}};
    };

    // The face list of the stored frames: the faces of each analysed frame
    // that has any.
    std::map<int64_t, Json> facesOfFrame;
    {
        VexluneHost::HostPlugin faceList(module.Exports(), kFaceList);
        const VexluneHost::RequestResult r = faceList.Request(kFaceList, media.Suite(), nullptr, services.Suite());
        if (r.answer != 0)
            throw Failure(kExitModule, "the face list failed (code " + std::to_string(r.answer) + ")" + ModuleLogText());
        const std::vector<uint8_t> bytes = VexluneHost::ListBytes(r.bytes, r.size);
        store.SetResult(kFaceList, {}, bytes);
        const MORV::PropertyList list(static_cast<const void*>(bytes.data()), static_cast<int32_t>(bytes.size()));
        for (int32_t i = 0; !bytes.empty() && i < list.GetCount(); ++i) {
            const MORV::PropertyPointer entry = list[i];
            MORV::PropertyList rects;
            entry["allRects"].GetNodeContentShallow(rects);
            Json frameFaces = Json::array();
            for (int32_t k = 0; k < rects.GetCount(); ++k) {
                const MORV::PropertyPointer p = rects[k];
                Json face = faceJson({BoxOf(p), p["angle"].AsFloat64(), p["confidence"].AsFloat64(), 0});
                face["detector"] = p["detectorID"].AsSInt32();
                frameFaces.push_back(face);
            }
            facesOfFrame[frameOf(entry["timecode"].AsFloat64())] = frameFaces;
        }
    }
    // Every analysed frame, with its faces or none.
    Json frames = Json::array();
    for (const int64_t frame : tally.analysedFrames) {
        Json record = {{"frame", frame}, {"time", Seconds(static_cast<double>(frame) * frameDuration)}};
        const std::string file = source.FrameName(frame);
        if (!file.empty())
            record["file"] = file;
        const auto found = facesOfFrame.find(frame);
        record["faces"] = found != facesOfFrame.end() ? found->second : Json::array();
        frames.push_back(record);
    }

    // The tracks within shots.
    Json tracks = Json::array();
    {
        VexluneHost::HostPlugin grouping(module.Exports(), kGrouping);
        MORV::PropertyList requestParameters;
        requestParameters.AddSInt32("SkipFrames", o.skipFrames);
        requestParameters.AddKey("DetectorType");
        requestParameters.AddString(o.detector.c_str());
        const VexluneHost::RequestResult r =
            grouping.Request(kGrouping, media.Suite(), &requestParameters, services.Suite());
        if (r.answer != 0 && !(r.answer == 6 && facesOfFrame.empty()))
            throw Failure(kExitModule, "the face grouping failed (code " + std::to_string(r.answer) + ")" +
                                           ModuleLogText());
        if (r.answer == 0 && r.bytes != nullptr && r.size > 0) {
            const MORV::PropertyList result(r.bytes, r.size);
            for (int32_t i = 0; i < result.GetCount(); ++i) {
                const MORV::PropertyPointer rects = result[i]["allRects"];
                Json faces = Json::array();
                double first = 0.0;
                double last = 0.0;
                for (int32_t k = 0; k < rects.GetCount(); ++k) {
                    const MORV::PropertyPointer p = rects[k];
                    const double time = p["timeCode"].AsFloat64();
                    first = k == 0 ? time : std::min(first, time);
                    last = k == 0 ? time : std::max(last, time);
                    Json face = {{"frame", frameOf(time)}, {"time", Seconds(time)}};
                    face.update(faceJson({BoxOf(p), p["angle"].AsFloat64(), p["confidence"].AsFloat64(), 0}));
                    faces.push_back(face);
                }
                tracks.push_back({{"id", static_cast<int32_t>(tracks.size())},
                                  {"firstFrame", frameOf(first)},
                                  {"lastFrame", frameOf(last)},
                                  {"firstTime", Seconds(first)},
                                  {"lastTime", Seconds(last)},
                                  {"faces", faces}});
            }
        }
    }
    if (!o.quiet) {
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        std::fprintf(stderr, "vexlune-host: %s: %lld frames, %zu faces, %zu tracks in %.1f s (%.1f frames/s)\n",
                     name.c_str(), static_cast<long long>(frameCount), tally.facesFound, tracks.size(), seconds,
                     seconds > 0.0 ? static_cast<double>(frameCount) / seconds : 0.0);
    }

    Json record = {{"input", name},
                   {"width", W},
                   {"height", H},
                   {"frameCount", frameCount},
                   {"frameDuration", Seconds(frameDuration)},
                   {"endTime", Seconds(endTime)},
                   {"detector", o.detector},
                   {"skipFrames", o.skipFrames},
                   {"sceneCuts", cuts.Cuts()},
                   {"frames", frames},
                   {"tracks", tracks}};
    if (!tally.failedFrames.empty()) {
        record["failedFrames"] = tally.failedFrames;
        std::fprintf(stderr, "vexlune-host: %s: the module's search failed on %zu frames (the first: frame %lld); they "
                     "are listed in \"failedFrames\"\n", name.c_str(), tally.failedFrames.size(),
                     static_cast<long long>(tally.failedFrames.front()));
    }
    if (!truncation.empty())
        record["truncated"] = truncation;
    if (!damage.empty()) {
        record["damaged"] = damage;
        for (const std::string& line : damage)
            std::fprintf(stderr, "vexlune-host: %s: left out: %s\n", name.c_str(), line.c_str());
    }
    return record;
}

} // namespace VexluneHostTool
