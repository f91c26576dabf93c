/*
 * Turns the command line into a ToolOptions and answers the questions that depend on the inputs or
 * the rotation step. ParseToolOptions binds each option to a field, then checks the combinations
 * that a single option's range cannot express, using MaxRotationCount for the angles. It also
 * notes which options were given, and RefuseOptionsForNoInput later compares these notes with the
 * kinds of the inputs, such as PeekInputKind finds. RotationAngles expects a count and step that
 * have passed the parse. Bad usage ends in a returned exit code while parsing, but in a thrown
 * Failure once the kinds are known.
 */
#include "host/tools/ToolOptions.h"

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <initializer_list>
#include <iostream>

#include <CLI/CLI.hpp>

#include "commandline/ToolCommandLine.h"
#include "host/tools/ImageFiles.h"
#include "host/tools/ToolFailure.h"
#include "host/tools/Y4MReader.h"

namespace VexluneHostTool {

namespace {

// The most angles --rotations takes at all (the module's own bound).
constexpr int32_t kMaxRotationOption = 8193;

// The defaults named in this text are plain words: a changed default in ToolOptions must be
// changed here by hand.
const char kDescription[] =
    "vexlune-host: finds faces with the Vexlune module (loaded with dlopen, as a host does) in still\n"
    "images and videos, and writes them as JSON Lines on the standard output: one JSON object per\n"
    "input, each on one line (--pretty indents them). Progress and messages go to the standard\n"
    "error stream.\n"
    "\n"
    "INPUT is a still image (BMP: uncompressed 24- or 32-bit; JPEG; PNG), a YUV4MPEG2 video (8-bit\n"
    "4:2:0, read in one pass, so a pipe, a FIFO or - for the standard input work:\n"
    "  ffmpeg -i clip.mp4 -f yuv4mpegpipe -pix_fmt yuv420p - | vexlune-host -\n"
    "), or a folder of frame images (taken in natural order: f2 before f10). Other videos (MP4,\n"
    "MKV, ...) are not read: convert them to YUV4MPEG2 as above. Several inputs are searched with\n"
    "one load of the module, one record each, in the order given.\n"
    "\n"
    "Stills are decoded once by the tool, turned as a JPEG's EXIF Orientation says (the record's\n"
    "\"orientation\"; boxes are in the picture as shown) and handed to the module as pixels; one\n"
    "decoded still is held at a time. They are searched upright and turned by -15, +15, -30 and +30\n"
    "degrees by default, for tilted heads: 2 to 4 times the wall time and 4 to 6 times the\n"
    "processor time of an upright search. Measured on a 12 MP photo (4096 x 2963): about 0.6 GB\n"
    "peak memory and 29 s of processor time with the default search, 0.4 GB and 5 s upright\n"
    "(--upright); the wall time depends on the free processors (README). The module reports no angle\n"
    "for the faces of a still (the \"angles\" of a record are those searched). A face's \"score\" is\n"
    "the detector's confidence in [0, 1]; where the false-positive filter ran (each shipped model\n"
    "has one; --no-filter switches it off) the filter's margin is \"filterScore\".\n"
    "\n"
    "Each option says the inputs it is for (still, video, folder of frames); one that is for no input\n"
    "of the call is refused, and in a call of stills and videos each applies where it can.\n";

// The numbers repeat the constants of ToolFailure.h, and the order 3, 7, 6 repeats the ranking of
// WorseExit; they have to change together.
const char kFooter[] =
    "\n"
    "Exit codes: 0 done; 2 bad command line; 3 an input cannot be read (its record holds \"error\",\n"
    "the other inputs are still searched); 4 the module cannot be loaded or a feature failed;\n"
    "5 the output or the drawn copy cannot be written; 6 a video is damaged or ended inside a frame\n"
    "(the frames read are reported, the damaged or cut-off ones are named); 7 the module's\n"
    "search failed on frames of a video (listed in \"failedFrames\"); 130 or 143 SIGINT or SIGTERM\n"
    "stopped the run (the video being read ends its record with \"interrupted\" and the frames so\n"
    "far, also while an idle pipe or FIFO sends nothing; a second signal ends at once). Where\n"
    "several inputs or faults meet, the first of 130 or 143, 3, 7, 6 that applies; 2, 4 and 5 end\n"
    "the run at once.\n"
    "\n"
    "A video's record is written as the video is read: the frames as they are analysed, the tracks\n"
    "shot by shot (held in a temporary file until the frames end), the counts at the end; memory\n"
    "holds the open shot's frames with faces and the frames in flight.\n";

} // namespace

// Returns -1 when the run may go on, otherwise the exit code to end with. An option that is not
// given leaves its field as the caller passed it, so o must arrive holding the defaults.
int ParseToolOptions(int argc, char** argv, ToolOptions& o)
{
    VexluneCommandLine::ToolCommandLine app(kDescription, "vexlune-host");
    app.footer(kFooter);
    bool upright = false;
    app.add_option("INPUT", o.inputs, "still images, YUV4MPEG2 videos (- for the standard input) or folders of frames")
        ->required()
        ->type_name("");
    app.add_option("--module", o.modulePath,
                   "every input: the module file to load (a plain name is a file in the current folder; default: "
                   "../lib/vexlune/Vexlune.so from this tool's folder)")
        ->type_name("PATH");
    app.add_option("--detector", o.detector,
                   "stills and videos: the detector model: a plain file name in the module's folder, never a path (the module "
                   "reads models only from its own folder): Detector1.bin (frontal, default), Detector2.bin "
                   "(frontal and profile), Detector3.bin (another frontal model)")
        ->type_name("NAME");
    app.add_option("--skip", o.skipFrames, "video: frames skipped after each analysed frame (default 0)")
        ->check(CLI::Range(0, 1000000))
        ->type_name("N");
    // The default is put into the help text from kDefaultFrameThreads, so this number follows the
    // constant.
    app.add_option("--frame-threads", o.frameThreads,
                   "video: frames analysed in parallel, by as many objects of the faces feature on threads of "
                   "their own; the output is the same for any count. Default: " +
                       std::to_string(kDefaultFrameThreads) +
                       " (fewer on fewer processors), measured as fast as one per processor on light frames and "
                       "nearly so on heavy ones; each further object costs about 30 MB at 640 x 480 and 85 MB at "
                       "1920 x 1080 (README). 1 analyses one frame after the other. Each frame is spread over the "
                       "module's threads as well")
        ->check(CLI::Range(1, 256))
        ->type_name("N");
    app.add_option("--fps", o.fps, "folder of frames: frames per second (default 25)")
        ->check(CLI::Range(0.001, 1000.0))
        ->type_name("RATE");
    // This range is only the outer bound. The real limit depends on --rotation-step, which may
    // come later on the command line, so it is checked after the parse.
    app.add_option("--rotations", o.rotationCount,
                   "still: how many angles to search: 1 upright, 3 adds -/+ one step, 5 (default) -/+ two "
                   "steps, ..., at most those up to the half turn, -180 once (24 for 15-degree steps)")
        ->check(CLI::Range(1, kMaxRotationOption))
        ->type_name("N");
    // The lower bound keeps the step above zero, which MaxRotationCount needs because it divides
    // by it.
    app.add_option("--rotation-step", o.rotationStep,
                   "still: degrees between the searched angles (default 15; above 0, at most 90)")
        ->check(CLI::Range(0.001, 90.0))
        ->type_name("DEG");
    app.add_flag("--upright", upright,
                 "still: search upright only (the same as --rotations 1; not with --rotation-step)");
    // Two separate flags keep a third state: with neither given, o.filter stays as it came in.
    bool filterOn = false;
    bool filterOff = false;
    app.add_flag("--filter", filterOn,
                 "still: check each face with the HOG false-positive filter (Filter + the detector's name, "
                 "beside the module; its margin is the face's filterScore, the score stays the detector's). The "
                 "default whenever that file exists, "
                 "as it does for each shipped model; with --filter a missing file is an error. Where "
                 "FilterLevel + the detector's name lies beside it too, the filtered search reports the "
                 "detector's hits above that level (a confidence) instead of the model's own");
    app.add_flag("--no-filter", filterOff, "still: report the detector's faces without the filter");
    app.add_option("--draw", o.draw,
                   "one still: write a copy with the faces outlined; JPEG (.jpg, .jpeg) or BMP (.bmp) only, "
                   "the two formats the module's codecs write")
        ->type_name("FILE");
    app.add_flag("--pretty", o.pretty, "every input: indent the JSON (then a record spans several lines)");
    app.add_flag("--quiet", o.quiet, "every input: no progress and no summary line");
    app.add_flag("--verbose", o.verbose,
                 "every input: the tool's steps and the module's errors on the standard error stream (the "
                 "module's notes stay in its log)");
    // The checks after the parse throw the same exception family as the library, so that one
    // handler answers both kinds of bad usage.
    try {
        app.parse(argc, argv);
        // The value alone cannot tell a typed "--fps 25" from the default, and
        // RefuseOptionsForNoInput needs to know.
        o.fpsGiven = app.count("--fps") > 0;
        // Written before the conflicts are checked, which does no harm: "--upright --rotations 3"
        // sets 1 here and is refused below.
        if (upright)
            o.rotationCount = 1;
        if (filterOn && filterOff)
            throw CLI::ValidationError("--filter and --no-filter", "give one of them");
        if (filterOn)
            o.filter = ToolOptions::kFilterOn;
        if (filterOff)
            o.filter = ToolOptions::kFilterOff;
        if (upright && app.count("--rotations") > 0)
            throw CLI::ValidationError("--upright and --rotations", "give one of them");
        if (upright && app.count("--rotation-step") > 0)
            throw CLI::ValidationError("--upright and --rotation-step",
                                       "contradict each other: an upright search has no steps");
        // With steps of 50 degrees the most is 7 (0, then 50, 100 and 150 to both sides), so
        // --rotations 9 is refused although it lies within the option's own range.
        const int32_t most = MaxRotationCount(o.rotationStep);
        if (o.rotationCount > most)
            throw CLI::ValidationError("--rotations", std::to_string(o.rotationCount) + " with steps of " +
                                                          CLI::detail::to_string(o.rotationStep) +
                                                          " degrees: at most " + std::to_string(most) +
                                                          " angles up to the half turn (-180 is searched once)");
        // The order matters: a refusal names the first entry kept, so with both --filter and
        // --draw given it speaks of --filter.
        for (const char* name : {"--rotations", "--rotation-step", "--upright", "--filter", "--no-filter", "--draw"})
            if (app.count(name) > 0)
                o.givenStillOptions.push_back(name);
        for (const char* name : {"--skip", "--frame-threads"})
            if (app.count(name) > 0)
                o.givenVideoOptions.push_back(name);
        if (!o.detector.empty() && o.detector.find('/') != std::string::npos)
            throw CLI::ValidationError("--detector", "takes a file name in the module's folder, not a path");
        // Also reached when --detector is absent, so the caller's default must not be empty.
        if (o.detector.empty())
            throw CLI::ValidationError("--detector", "needs a file name");
        if (!o.draw.empty()) {
            const std::string ext = Extension(o.draw);
            if (ext != ".jpg" && ext != ".jpeg" && ext != ".bmp")
                throw CLI::ValidationError("--draw", "writes JPEG (.jpg, .jpeg) or BMP (.bmp) files only");
            // Only the number of inputs is checked here. A single folder or video passes, and is
            // refused by RefuseOptionsForNoInput because --draw is noted as a still option.
            if (o.inputs.size() != 1)
                throw CLI::ValidationError("--draw", "takes one still image as the only input");
        }
    } catch (const CLI::ParseError& e) {
        // A request for help arrives here too, since the library raises it as a ParseError; it is
        // not only the path of mistakes.
        return app.Answer(e);
    }
    return -1;
}

// Steps of 15 degrees give 12 whole steps that end on the half turn: 1 + 24 - 1 = 24 angles. Steps
// of 50 give 3 that stop at 150: 1 + 6 = 7. The step must be above zero.
int32_t MaxRotationCount(double step)
{
    // 0, then -k s and +k s for every whole k with k s up to 180; -180 and
    // +180 count once.
    const int64_t steps = static_cast<int64_t>(std::floor(180.0 / step + 1e-9));
    // Compared with a tolerance, because a step such as 0.1 has no exact binary value and its
    // multiple may miss 180 by a rounding error.
    const bool halfTurn = std::fabs(static_cast<double>(steps) * step - 180.0) < 1e-9;
    // The cap matters for tiny steps: 0.001 degrees would give 360000 angles and is held to 8193.
    return static_cast<int32_t>(std::min<int64_t>(1 + 2 * steps - (halfTurn ? 1 : 0), kMaxRotationOption));
}

// Expects options that ParseToolOptions accepted: the loop by itself would add +180 after -180 if
// the count were one too high.
std::vector<double> RotationAngles(const ToolOptions& o)
{
    // The single-image feature's order: 0, -s, +s, -2s, +2s, ..., up to 180;
    // the count is at most MaxRotationCount, so +180 never follows -180.
    std::vector<double> angles;
    for (int32_t k = 0; k < o.rotationCount; ++k) {
        // The integer division makes pairs: k = 1 and 2 give one step, 3 and 4 give two, with odd
        // k negative. Five angles at 15 degrees come out as 0, -15, +15, -30, +30.
        const double a = (k % 2 == 1 ? -1.0 : 1.0) * ((k + 1) / 2) * o.rotationStep;
        // Ends the list for a count beyond the half turn: with steps of 50, k = 7 would give -200.
        // The small margin keeps a half turn that rounding has pushed just past 180.
        if (std::fabs(a) > 180.0 + 1e-9)
            break;
        angles.push_back(a);
    }
    return angles;
}

// Looks at an input without consuming it or reporting an error. Whatever cannot be told here
// becomes kEither, which RefuseOptionsForNoInput counts as a match for every option.
InputKind PeekInputKind(const std::string& input)
{
    struct stat info;
    // A path that does not exist also ends here, so an option is not refused on account of a
    // missing file.
    if (input == "-" || ::stat(input.c_str(), &info) != 0)
        return InputKind::kEither;
    if (S_ISDIR(info.st_mode))
        return InputKind::kFolder;
    if (!S_ISREG(info.st_mode))
        return InputKind::kEither; // its first bytes cannot be read twice
    FILE* file = std::fopen(input.c_str(), "rb");
    if (file == nullptr)
        return InputKind::kEither;
    char magic[kY4MMagicSize] = {};
    // A file shorter than the magic is no error: got carries the true length to the comparison.
    const size_t got = std::fread(magic, 1, sizeof(magic), file);
    std::fclose(file);
    // kStill means only a regular file without the YUV4MPEG2 magic; whether its bytes are an image
    // is not decided here.
    return IsY4MMagic(magic, got) ? InputKind::kVideoStream : InputKind::kStill;
}

// Throws at the first group of options that no input can use. "--skip 2" with one still is
// refused, but passes when a folder is given beside it. With an empty list of kinds, each of these
// options that was given is refused.
void RefuseOptionsForNoInput(const ToolOptions& o, const std::vector<InputKind>& kinds)
{
    auto any = [&](std::initializer_list<InputKind> wanted) {
        return std::any_of(kinds.begin(), kinds.end(), [&](InputKind k) {
            // An undecided input satisfies every group, so a call that reads from the standard
            // input is not refused here.
            return k == InputKind::kEither || std::find(wanted.begin(), wanted.end(), k) != wanted.end();
        });
    };
    const char* none = ", and no input of this call is one";
    if (!o.givenStillOptions.empty() && !any({InputKind::kStill}))
        throw Failure(kExitUsage, o.givenStillOptions.front() + " is for a still image" + none);
    if (!o.givenVideoOptions.empty() && !any({InputKind::kVideoStream, InputKind::kFolder}))
        throw Failure(kExitUsage, o.givenVideoOptions.front() + " is for a video (a YUV4MPEG2 stream or a folder " +
                                      "of frames)" + none);
    // Narrower than the video group above: a folder accepts --fps, while a YUV4MPEG2 stream does
    // not, although both accept --skip.
    if (o.fpsGiven && !any({InputKind::kFolder}))
        throw Failure(kExitUsage, std::string("--fps is for folders of frames (a YUV4MPEG2 stream names its rate)") +
                                      none);
}

} // namespace VexluneHostTool
