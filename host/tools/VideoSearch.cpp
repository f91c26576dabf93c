#include "host/tools/VideoSearch.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <memory>
#include <utility>
#include <vector>

#include "MORVFoundation/public/PropertyList.h"
#include "MORVFoundation/public/RationalTime.h"
#include "host/source/HostMediaStore.h"
#include "host/source/HostSceneCutDetector.h"
#include "host/tools/FacesPlugin.h"
#include "host/tools/ParallelFrames.h"
#include "host/tools/ProgressBar.h"
#include "host/tools/ReadAheadSource.h"
#include "host/tools/RecordTimes.h"
#include "host/tools/ShotTracks.h"
#include "host/tools/StopSignal.h"
#include "host/tools/StoppableSource.h"
#include "host/tools/ToolFailure.h"
#include "host/tools/VideoRecord.h"

namespace VexluneHostTool {

namespace {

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

// Every frame of source through the faces objects (one on this thread, or
// several on threads of their own), each outcome handed to commit in frame
// order. Answers the frame count.
int64_t ProcessFrames(const LoadedModule& module, const ToolOptions& o, FrameSource& source, const FrameCommit& commit)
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
    if (objects.size() == 1) {
        ReadAheadSource ahead(source);
        std::vector<uint8_t> pixels;
        int64_t frames = 0;
        for (; ahead.Next(pixels); ++frames)
            commit(frames, AnalyseFrame(*objects[0], timeOf(frames), pixels, W, H));
        return frames;
    }
    return RunFramesInParallel(
        source, objects, int64_t(o.skipFrames) + 1,
        [&](FacesPlugin& faces, int64_t frame, const std::vector<uint8_t>& pixels) {
            return AnalyseFrame(faces, timeOf(frame), pixels, W, H);
        },
        commit);
}

} // namespace

VideoOutcome SearchVideo(const LoadedModule& module, const ToolOptions& o, FrameSource& input, const std::string& name,
                         RecordOutput& output)
{
    using Json = nlohmann::ordered_json;
    module.CheckDetector(o.detector);
    StoppableSource source(input, StopFlag());
    const int64_t rateNum = source.RateNumerator();
    const int64_t rateDen = source.RateDenominator();
    const double frameDuration = static_cast<double>(rateDen) / static_cast<double>(rateNum);
    const MORV::PropertyList faceOptions = FaceFrameOptions(o.skipFrames, o.detector);
    ShotTracks shots(module, rateNum, rateDen, o.skipFrames, o.detector,
                     VexluneHost::ListBytes(faceOptions.GetData(), faceOptions.GetDataUsed()));
    VideoRecord record(output, Json{{"input", name},
                                    {"width", source.Width()},
                                    {"height", source.Height()},
                                    {"frameDuration", Seconds(frameDuration)},
                                    {"detector", o.detector},
                                    {"skipFrames", o.skipFrames}});
    VexluneHost::HostSceneCutDetector cuts;
    VideoOutcome outcome;
    std::vector<int64_t> failedFrames;
    size_t facesFound = 0;
    const auto start = std::chrono::steady_clock::now();
    ProgressBar bar(o.quiet, source.FrameCountHint());

    // Each frame in order: a cut closes the shot before it; an analysed
    // frame is written with its faces and held while its shot is open when
    // it has any.
    auto commit = [&](int64_t frame, FrameOutcome&& analysed) {
        record.Begin();
        const std::string file = source.TakeName(frame);
        if (cuts.AddHistogram(std::move(analysed.histogram)))
            record.Tracks(shots.Close(frame));
        if (analysed.failed)
            failedFrames.push_back(frame);
        if (analysed.hasFaces) {
            Json entry = {{"frame", frame}, {"time", Seconds(static_cast<double>(frame) * frameDuration)}};
            if (!file.empty())
                entry["file"] = file;
            entry["faces"] = shots.FrameFaces(frame, analysed.faces);
            facesFound += entry["faces"].size();
            record.Frame(entry);
            shots.Add(frame, analysed.faces, cuts.LastHistogram());
        }
        // Held: the frames read and not yet committed, and those of the
        // open shot.
        const int64_t held = source.FramesRead() - (frame + 1) + static_cast<int64_t>(shots.Held());
        outcome.peakHeld = std::max(outcome.peakHeld, held);
        if ((frame + 1) % 4 == 0)
            bar.Show(frame + 1, facesFound);
    };
    try {
        outcome.frames = ProcessFrames(module, o, source, commit);
        bar.Show(outcome.frames, facesFound);
        bar.Finish();
        if (outcome.frames > 0)
            record.Tracks(shots.Close(outcome.frames));
    } catch (const Failure& f) {
        bar.Finish();
        if (f.code == kExitOutput)
            throw;
        record.Abandon(f.message);
        throw Failure(f.code, f.message, record.Begun());
    } catch (const std::exception& e) {
        bar.Finish();
        record.Abandon(e.what());
        throw;
    }
    outcome.interrupted = source.Stopped();
    const std::string truncation = source.Truncation();
    const std::vector<std::string> damage = source.Damage();
    if (outcome.frames == 0) {
        if (outcome.interrupted != 0)
            throw Failure(kExitInput, name + " was interrupted (" + StopSignalName(outcome.interrupted) +
                                          ") before its first frame");
        throw Failure(kExitInput, name + " holds no complete frame" + (truncation.empty() ? "" : ": " + truncation) +
                                      (damage.empty() ? "" : ": " + damage.front()));
    }
    if (!o.quiet) {
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        std::fprintf(stderr, "vexlune-host: %s: %lld frames, %zu faces, %zu tracks in %.1f s (%.1f frames/s)\n",
                     name.c_str(), static_cast<long long>(outcome.frames), facesFound, record.TrackCount(), seconds,
                     seconds > 0.0 ? static_cast<double>(outcome.frames) / seconds : 0.0);
    }
    if (o.verbose)
        std::fprintf(stderr, "vexlune-host: %s: the data of at most %lld frames held at once\n", name.c_str(),
                     static_cast<long long>(outcome.peakHeld));

    Json tail = {{"frameCount", outcome.frames},
                 {"endTime", Seconds(static_cast<double>(outcome.frames - 1) * frameDuration)},
                 {"sceneCuts", cuts.Cuts()}};
    if (!failedFrames.empty()) {
        tail["failedFrames"] = failedFrames;
        outcome.failedFrames = true;
        std::fprintf(stderr, "vexlune-host: %s: the module's search failed on %zu frames (the first: frame %lld); they "
                     "are listed in \"failedFrames\"\n", name.c_str(), failedFrames.size(),
                     static_cast<long long>(failedFrames.front()));
    }
    if (!truncation.empty())
        tail["truncated"] = truncation;
    if (!damage.empty()) {
        tail["damaged"] = damage;
        for (const std::string& line : damage)
            std::fprintf(stderr, "vexlune-host: %s: left out: %s\n", name.c_str(), line.c_str());
    }
    outcome.damaged = !truncation.empty() || !damage.empty();
    if (outcome.interrupted != 0) {
        tail["interrupted"] = StopSignalName(outcome.interrupted);
        std::fprintf(stderr, "vexlune-host: %s: interrupted by %s after %lld frames; the record holds them\n",
                     name.c_str(), StopSignalName(outcome.interrupted), static_cast<long long>(outcome.frames));
    }
    record.Finish(tail);
    return outcome;
}

} // namespace VexluneHostTool
