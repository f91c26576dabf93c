// vexlune-frames [options] [PHOTO...]
// Frames per second of the faces feature's per-frame road, driven as the host
// drives it: the module opened with dlopen, one plug-in object per host
// thread, BGRA frames of 640 x 480 and 1920 x 1080 made of the photos
// (stretched and moved by a few pixels from frame to frame, so that no two
// neighbours are the same). For each photo and size it prints the faces of
// the first frame, the frames per second of 1 and of N objects in parallel
// (the median of --runs runs), the heap the first object takes (the model
// included) and each further object, and with --host the frames per second
// of vexlune-host on a YUV4MPEG2 video of the same frames.
#include <malloc.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "BenchImage.h"
#include "commandline/ToolCommandLine.h"
#include "host/tools/FacesPlugin.h"
#include "host/tools/LoadedModule.h"
#include "host/tools/ToolFailure.h"
#include "host/tools/Y4MWriter.h"

using namespace VexluneBench;
using VexluneHostTool::FacesPlugin;

namespace {

// Times the faces plug-in on synthetic video frames and prints one report line for each photo and
// size. main turns the command line into an Options value, filling in defaults, and then either
// writes a video and ends or hands the options to Measure. Measure builds a small set of shifted
// frames, creates the plug-in objects, gives each a first frame while watching the heap, and only
// then times RunObjects over the same objects and frames. With a host program given, the same
// frames also go to a temporary video, which RunHost times from the outside. The pool size travels
// through the environment, so it has to be set before the module is opened.
const char kDescription[] =
    "Frames per second of the faces feature's per-frame road (dlopen, SelectFrameFormat,\n"
    "BeginFrameProcessing, ProcessFrame, EndFrameProcessing) on frames made of the photos\n"
    "(default: the Solvay photo and grace_hopper of the test data), with 1 and N plug-in objects\n"
    "in parallel.\n";

const char kFooter[] =
    "\n"
    "The processor time is user and system time of all threads over all runs, per frame.\n"
    "Memory: the heap in use (malloc) after each object's first frame; the first object's\n"
    "share holds the model and the module's pool, each further one its own detector.\n";

// Few enough to prepare in memory before timing: a 1920 x 1080 BGRA frame takes 1920 * 1080 * 4 =
// 8,294,400 bytes, so eight take about 66 MB. Longer runs cycle through them by index modulo the
// count.
constexpr int kDistinctFrames = 8;
// Frame i is stamped i * kRateDen / kRateNum seconds, so frame 50 lies at 2 s. The stamps don't
// pace the run; frames are handed over as fast as they are taken.
constexpr int64_t kRateNum = 25;
constexpr int64_t kRateDen = 1;

struct Options {
    std::string module;
    std::string detector = "Detector1.bin";
    std::vector<std::pair<int, int>> sizes = {{640, 480}, {1920, 1080}};
    int frames = 60;
    int runs = 5;
    // Left empty here because the default depends on the machine; main fills it before Measure,
    // which relies on front() of this list.
    std::vector<int> objects;
    std::string host;
    std::vector<int> hostThreads;
    // Set from the option count after parsing, so that the list of object counts stands in for
    // hostThreads only when the option was absent.
    bool hostThreadsGiven = false;
    std::vector<std::string> photos;
    std::string video;
    bool singleThreaded = false;
};

// Processor seconds of the process so far, user and system, all threads.
double ProcessorSeconds()
{
    // RUSAGE_SELF leaves out child processes, so vexlune-host runs never enter this figure.
    // Callers use the difference of two readings.
    struct rusage usage;
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec + 1e-6 * (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec);
}

size_t HeapInUse()
{
    const struct mallinfo2 m = mallinfo2();
    // glibc counts blocks served by mmap in hblkhd, apart from uordblks. Large allocations usually
    // go that way, so without the second term big buffers would be missing from the memory
    // figures.
    return m.uordblks + m.hblkhd;
}

// Takes a copy because sorting reorders it. With an even count the upper of the two middle values
// is answered, not their mean: 10, 20, 30, 40 gives index 2, thus 30. An empty list gives 0.
double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0.0 : v[v.size() / 2];
}

// One buffer for each distinct frame, built before the objects exist and then shared as const data
// by all threads of a run, so no locking is needed.
struct Frames {
    std::vector<std::vector<uint8_t>> bgra;
};

// Objects plug-in objects, each on a thread of its own, take the frames of a
// run one after the other as they become free. Answers frames per second.
double RunObjects(std::vector<std::unique_ptr<FacesPlugin>>& objects, const Frames& frames, int frameCount)
{
    std::atomic<int> next{0};
    // Together with go this forms a starting gate: the clock starts once every thread is spinning,
    // which keeps thread creation out of the measured time.
    std::atomic<int> ready{0};
    std::atomic<bool> go{false};
    std::vector<std::thread> threads;
    for (auto& object : objects)
        threads.emplace_back([&, o = object.get()] {
            ++ready;
            while (!go.load())
                std::this_thread::yield();
            bool failed = false;
            // The atomic post-increment gives each index to exactly one thread, so a faster object
            // simply takes more frames. Each thread stops at its first index past the end, which
            // leaves next at frameCount plus the number of objects.
            for (int i = next++; i < frameCount; i = next++)
                o->Process(MORV::RationalTime(i * kRateDen, kRateNum), frames.bgra[i % frames.bgra.size()].data(),
                           failed);
        });
    while (ready.load() < static_cast<int>(objects.size()))
        std::this_thread::yield();
    const auto start = std::chrono::steady_clock::now();
    go = true;
    // The joins must come before the second clock reading, and before returning, since the threads
    // hold references to the locals above.
    for (std::thread& t : threads)
        t.join();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // frameCount is the total shared by all objects, so this is the combined rate: 60 frames done
    // by 4 objects in 0.5 s give 120, not 30.
    return frameCount / seconds;
}

int FacesOf(const VexluneHost::FrameResult& r)
{
    int32_t count = 0;
    // The count is a 4-byte integer at offset 8, hence the minimum of 12 bytes; a null or shorter
    // result counts as no faces. memcpy avoids assuming that the address is aligned.
    if (r.data != nullptr && r.size >= 12)
        std::memcpy(&count, static_cast<const uint8_t*>(r.data) + 8, 4);
    return count;
}

// vexlune-host on a video of the frames; frames per second of the whole run.
double RunHost(const Options& o, const std::string& video, int frameThreads)
{
    std::string command = "'" + o.host + "' --quiet --module '" + o.module + "' --detector '" + o.detector + "'";
    // 0 leaves the option off the command altogether instead of passing a zero.
    if (frameThreads > 0)
        command += " --frame-threads " + std::to_string(frameThreads);
    command += " '" + video + "' >/dev/null";
    std::vector<double> rates;
    for (int run = 0; run < o.runs; ++run) {
        const auto start = std::chrono::steady_clock::now();
        const int status = std::system(command.c_str());
        // The span covers the whole process, from shell and start-up to exit, so short videos
        // weigh start-up more heavily than the in-process figures do.
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            std::fprintf(stderr, "vexlune-frames: %s failed\n", command.c_str());
            // One failed run discards the rates gathered so far, and the 0.0 shows up in the
            // report line as the host's rate.
            return 0.0;
        }
        rates.push_back(o.frames / seconds);
    }
    return Median(rates);
}

// The photo, or false after a message.
bool LoadPhoto(const std::string& path, RgbImage& photo)
{
    std::string error;
    if (loadRgbImage(path, photo, error))
        return true;
    std::fprintf(stderr, "vexlune-frames: %s\n", error.c_str());
    return false;
}

// Frame i of a shot of the photo: moved by up to 3 pixels either way.
std::vector<uint8_t> FrameOf(const RgbImage& photo, int width, int height, int i)
{
    // The horizontal shift changes with every frame and the vertical one after every four: frame 5
    // gets 1 and 1, frame 7 gets 3 and 1. The pattern repeats after 16 frames.
    return videoFrame(photo, width, height, i % 4, (i / 4) % 4);
}

// Each photo a shot of o.frames frames in turn, at the first size.
int WriteVideo(const Options& o)
{
    const int width = o.sizes.front().first;
    const int height = o.sizes.front().second;
    std::ofstream out(o.video, std::ios::binary);
    // A single header serves the whole stream, which is why all photos are brought to the same
    // size.
    out << VexluneHostTool::Y4MHeader(width, height, kRateNum, kRateDen);
    for (const std::string& path : o.photos) {
        RgbImage photo;
        if (!LoadPhoto(path, photo))
            return 1;
        for (int i = 0; i < o.frames; ++i) {
            const std::vector<uint8_t> frame = FrameOf(photo, width, height, i);
            out << VexluneHostTool::Y4MFrame(frame.data(), width, height, true);
        }
    }
    // Closing first flushes the buffer, so the test below also catches a write that fails only at
    // the end, such as on a full disk.
    out.close();
    if (!out) {
        std::fprintf(stderr, "vexlune-frames: cannot write %s\n", o.video.c_str());
        return 1;
    }
    return 0;
}

int Measure(const Options& o)
{
    // Declared before any plug-in object and therefore destroyed after them all; objects must not
    // outlive the module whose code they run.
    const VexluneHostTool::LoadedModule module(o.module);
    module.CheckDetector(o.detector);
    std::printf("# %s, %d frames a run, median of %d runs; module pool: %s threads%s\n", o.detector.c_str(),
                o.frames, o.runs, std::getenv("VEXLUNE_THREADS") ? std::getenv("VEXLUNE_THREADS") : "all",
                o.singleThreaded ? "; several objects single-threaded" : "");
    for (const std::string& path : o.photos) {
        RgbImage photo;
        if (!LoadPhoto(path, photo))
            return 1;
        // Without a slash find_last_of gives npos, and npos + 1 wraps to 0, so the whole path is
        // kept.
        const std::string name = path.substr(path.find_last_of('/') + 1);
        for (const auto& size : o.sizes) {
            Frames frames;
            for (int k = 0; k < kDistinctFrames; ++k)
                frames.bgra.push_back(FrameOf(photo, size.first, size.second, k));
            std::printf("%s %dx%d:", name.c_str(), size.first, size.second);
            for (const int n : o.objects) {
                std::vector<std::unique_ptr<FacesPlugin>> objects;
                // Read after the frames are built, so their buffers don't count towards the first
                // object.
                const size_t before = HeapInUse();
                size_t afterFirst = before;
                int faces = 0;
                for (int k = 0; k < n; ++k) {
                    // The single-threaded setting is passed on only when several objects run; a
                    // lone object keeps using the pool.
                    objects.emplace_back(new FacesPlugin(module, size.first, size.second, kRateNum, kRateDen, 0,
                                                         o.detector, n > 1 && o.singleThreaded));
                    bool failed = false;
                    // This untimed first frame brings each object's allocations into the heap
                    // reading and keeps first-frame work out of the rates.
                    faces = FacesOf(
                        objects.back()->Process(MORV::RationalTime(0, kRateNum), frames.bgra[0].data(), failed));
                    if (k == 0)
                        afterFirst = HeapInUse();
                }
                const size_t after = HeapInUse();
                std::vector<double> rates;
                const double processorBefore = ProcessorSeconds();
                for (int run = 0; run < o.runs; ++run)
                    rates.push_back(RunObjects(objects, frames, o.frames));
                // With the option limits of 1000 runs and 1000000 frames the product is at most
                // 1,000,000,000, which fits an int.
                const double processorPerFrame = (ProcessorSeconds() - processorBefore) / (o.runs * o.frames);
                if (n == o.objects.front())
                    std::printf(" %d faces;", faces);
                std::printf(" %d object%s %.1f frames/s, %.0f ms processor a frame", n, n == 1 ? "" : "s", Median(rates),
                            1000.0 * processorPerFrame);
                std::printf(" (heap: first %.1f MB", (afterFirst - before) / 1048576.0);
                // The first object is left out of the average: with 180 MB after it and 240 MB
                // after four, each further one takes 60 / 3 = 20 MB. The n > 1 test also prevents
                // a division by zero.
                if (n > 1)
                    std::printf(", each further %.1f MB", (after - afterFirst) / 1048576.0 / (n - 1));
                std::printf(");");
                std::fflush(stdout);
            }
            if (!o.host.empty()) {
                // A writable array, because mkdtemp replaces the X characters in place.
                char folder[] = "/tmp/vexlune-framesXXXXXX";
                if (::mkdtemp(folder) == nullptr)
                    return 1;
                const std::string video = std::string(folder) + "/frames.y4m";
                {
                    // The inner block closes the stream before the host starts, so the host reads
                    // a complete file.
                    std::ofstream out(video, std::ios::binary);
                    out << VexluneHostTool::Y4MHeader(size.first, size.second, kRateNum, kRateDen);
                    std::vector<std::string> encoded;
                    // Each distinct frame is encoded once and the bytes are repeated below, which
                    // spares converting the same picture for every frame of the video.
                    for (const auto& f : frames.bgra)
                        encoded.push_back(VexluneHostTool::Y4MFrame(f.data(), size.first, size.second, true));
                    for (int i = 0; i < o.frames; ++i)
                        out << encoded[i % encoded.size()];
                }
                for (const int n : o.hostThreads)
                    std::printf(" host%s%s %.1f frames/s;", n > 0 ? " --frame-threads " : "",
                                n > 0 ? std::to_string(n).c_str() : "", RunHost(o, video, n));
                // The file goes first, since rmdir removes only an empty folder.
                std::remove(video.c_str());
                ::rmdir(folder);
            }
            std::printf("\n");
            std::fflush(stdout);
        }
    }
    return 0;
}

// The frame sizes of --sizes: even widths and heights of 2 and more.
bool ParseSize(const std::string& text, std::pair<int, int>& size)
{
    int w = 0, h = 0;
    char end = 0;
    // The trailing %c detects leftover text: "640x480" converts 2 items, "640x480p" converts 3 and
    // "640x" only 1, so just the first passes. On failure the caller's size is untouched.
    if (std::sscanf(text.c_str(), "%dx%d%c", &w, &h, &end) != 2 || w < 2 || h < 2 || w % 2 || h % 2)
        return false;
    size = {w, h};
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    Options o;
    o.module = VexluneHostTool::DefaultModulePath();
    std::vector<std::string> sizes;
    int poolThreads = -1;
    VexluneCommandLine::ToolCommandLine app(kDescription, "vexlune-frames");
    app.footer(kFooter);
    app.add_option("PHOTO", o.photos, "photos the frames are made of")->type_name("");
    app.add_option("--module", o.module, "the module file (default: ../lib/vexlune/Vexlune.so from this tool's folder)")
        ->type_name("PATH");
    app.add_option("--detector", o.detector, "the detector model beside the module (default Detector1.bin)")
        ->type_name("NAME");
    // Collected as text and converted after parsing. The validator answers an empty string for a
    // good size, which CLI11 takes as acceptance, and allow_extra_args(false) keeps a photo that
    // follows the option from being taken as another size.
    app.add_option("--sizes", sizes, "frame sizes, even WxH (default 640x480,1920x1080)")
        ->delimiter(',')
        ->check(CLI::Validator(
            [](std::string& text) {
                std::pair<int, int> size;
                return ParseSize(text, size) ? std::string() : "bad size " + text + " (even WxH)";
            },
            "WxH"))
        ->allow_extra_args(false)
        ->type_name("WxH,...");
    app.AddNumber("--frames", o.frames, "frames a run (default 60; 8 distinct ones, moved by a pixel each)", 1,
                  1000000);
    app.AddNumber("--runs", o.runs, "runs a figure, the median reported (default 5)", 1, 1000);
    app.AddNumbers("--objects", o.objects,
                   "plug-in objects run in parallel, one host thread each (default 1 and the processors the "
                   "process may run on)",
                   1, 256);
    app.AddNumber("--pool-threads", poolThreads,
                  "the module's own thread pool (VEXLUNE_THREADS; default every processor)", 0, 1024);
    app.add_flag("--single-threaded", o.singleThreaded,
                 "several objects search each frame on their own thread alone (the faces feature's "
                 "\"SingleThreaded\"); without it each frame is spread over the module's pool as well, as "
                 "vexlune-host does");
    app.add_option("--host", o.host, "also vexlune-host end to end on a video of the frames")->type_name("PATH");
    app.AddNumbers("--host-threads", o.hostThreads,
                   "the --frame-threads of the --host runs (default: the --objects list; 0 runs it without the "
                   "option, for a host that has none)",
                   0, 256);
    app.add_option("--video", o.video,
                   "only write a YUV4MPEG2 video: a shot of --frames frames of each photo in turn, at the first "
                   "size, and end")
        ->type_name("FILE");
    // A value of 0 or more is an exit code to end with; a negative one means carry on.
    if (const int done = app.ParseOrAnswer(argc, argv); done >= 0)
        return done;
    o.hostThreadsGiven = app.count("--host-threads") > 0;
    if (!sizes.empty()) {
        o.sizes.assign(sizes.size(), {0, 0});
        // The answer can be ignored because the validator has already accepted each text.
        for (size_t i = 0; i < sizes.size(); ++i)
            ParseSize(sizes[i], o.sizes[i]);
    }
    // -1 means the option was absent and leaves an inherited VEXLUNE_THREADS alone; otherwise the
    // final 1 overwrites it.
    if (poolThreads >= 0)
        ::setenv("VEXLUNE_THREADS", std::to_string(poolThreads).c_str(), 1); // read when the module makes its pool
    if (o.photos.empty())
        o.photos = {std::string(VEXLUNE_TESTDATA_DIR) + "/solvay_1927.png",
                    std::string(VEXLUNE_TESTDATA_DIR) + "/grace_hopper.jpg"};
    if (o.objects.empty())
        o.objects = {1, static_cast<int>(VexluneHostTool::Processors())};
    if (!o.video.empty())
        return WriteVideo(o);
    // Has to follow the defaulting of objects above, or an empty list would be copied and no host
    // run made.
    if (!o.hostThreadsGiven)
        o.hostThreads = o.objects;
    try {
        return Measure(o);
    } catch (const VexluneHostTool::Failure& f) {
        std::fprintf(stderr, "vexlune-frames: %s\n", f.message.c_str());
        return f.code;
    }
}
