#include "host/tools/ToolOptions.h"

#include <cmath>
#include <iostream>

#include <CLI/CLI.hpp>

#include "commandline/ToolCommandLine.h"
#include "host/tools/ImageFiles.h"

namespace VexluneHostTool {

namespace {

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
    "Stills are searched upright and turned by -15, +15, -30 and +30 degrees by default, for tilted\n"
    "heads: 2 to 4 times the wall time and 4 to 6 times the processor time of an upright search\n"
    "(0.24 s instead of 0.07 s for a 512 x 600 photo on 15 cores); --upright searches upright\n"
    "only. The module reports no angle for the faces of a still (the \"angles\" of a record are\n"
    "those searched). Each face of a still is checked by the module's false-positive filter when\n"
    "the detector has one (Detector1.bin and Detector3.bin do; --no-filter switches it off).\n";

const char kFooter[] =
    "\n"
    "Exit codes: 0 done; 2 bad command line; 3 an input cannot be read (its record holds \"error\",\n"
    "the other inputs are still searched); 4 the module cannot be loaded or a feature failed;\n"
    "5 the output or the drawn copy cannot be written; 6 a video is damaged or ended inside a frame\n"
    "(the frames read are reported, the damaged or cut-off ones are named); 7 the module's\n"
    "search failed on frames of a video (listed in \"failedFrames\"). Where several inputs or\n"
    "faults meet, the first of 3, 7, 6 that applies; 2, 4 and 5 end the run at once.\n";

} // namespace

int ParseToolOptions(int argc, char** argv, ToolOptions& o)
{
    VexluneCommandLine::ToolCommandLine app(kDescription, "vexlune-host");
    app.footer(kFooter);
    bool upright = false;
    app.add_option("INPUT", o.inputs, "still images, YUV4MPEG2 videos (- for the standard input) or folders of frames")
        ->required()
        ->type_name("");
    app.add_option("--module", o.modulePath,
                   "the module file to load (a plain name is a file in the current folder; default: "
                   "../lib/vexlune/Vexlune.so from this tool's folder)")
        ->type_name("PATH");
    app.add_option("--detector", o.detector,
                   "the detector model: a plain file name in the module's folder, never a path (the module "
                   "reads models only from its own folder): Detector1.bin (frontal, default), Detector2.bin "
                   "(frontal and profile), Detector3.bin (another frontal model)")
        ->type_name("NAME");
    app.add_option("--skip", o.skipFrames, "video: frames skipped after each analysed frame (default 0)")
        ->check(CLI::Range(0, 1000000))
        ->type_name("N");
    app.add_option("--frame-threads", o.frameThreads,
                   "video: frames analysed in parallel, by as many objects of the faces feature on threads of "
                   "their own; the output is the same for any count. Each object holds a detector of its own "
                   "(Detector1: about 25 MB at 640 x 480, 55 MB at 1920 x 1080). Default: one per processor it may run on, at "
                   "most " + std::to_string(kMaxDefaultFrameThreads) +
                       "; 1 analyses one frame after the other. Each frame is spread over the module's threads as well")
        ->check(CLI::Range(1, 256))
        ->type_name("N");
    app.add_option("--fps", o.fps, "folder of frames: frames per second (default 25)")
        ->check(CLI::Range(0.001, 1000.0))
        ->type_name("RATE");
    app.add_option("--rotations", o.rotationCount,
                   "still: how many angles to search: 1 upright, 3 adds -/+ one step, 5 (default) -/+ two "
                   "steps, ...")
        ->check(CLI::Range(1, 64))
        ->type_name("N");
    app.add_option("--rotation-step", o.rotationStep,
                   "still: degrees between the searched angles (default 15; above 0, at most 90)")
        ->check(CLI::Range(0.001, 90.0))
        ->type_name("DEG");
    app.add_flag("--upright", upright, "still: search upright only (the same as --rotations 1)");
    bool filterOn = false;
    bool filterOff = false;
    app.add_flag("--filter", filterOn,
                 "still: check each face with the HOG false-positive filter (Filter + the detector's name, "
                 "beside the module; the score is then the filter's). The default whenever that file exists, "
                 "as it does for Detector1.bin and Detector3.bin; with --filter a missing file is an error");
    app.add_flag("--no-filter", filterOff, "still: report the detector's faces and scores without the filter");
    app.add_option("--draw", o.draw,
                   "one still: write a copy with the faces outlined; JPEG (.jpg, .jpeg) or BMP (.bmp) only, "
                   "the two formats the module's codecs write")
        ->type_name("FILE");
    app.add_flag("--pretty", o.pretty, "indent the JSON (then a record spans several lines)");
    app.add_flag("--quiet", o.quiet, "no progress and no summary line");
    app.add_flag("--verbose", o.verbose, "echo the module's log to the standard error stream");
    try {
        app.parse(argc, argv);
        o.fpsGiven = app.count("--fps") > 0;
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
        if (!o.detector.empty() && o.detector.find('/') != std::string::npos)
            throw CLI::ValidationError("--detector", "takes a file name in the module's folder, not a path");
        if (o.detector.empty())
            throw CLI::ValidationError("--detector", "needs a file name");
        if (!o.draw.empty()) {
            const std::string ext = Extension(o.draw);
            if (ext != ".jpg" && ext != ".jpeg" && ext != ".bmp")
                throw CLI::ValidationError("--draw", "writes JPEG (.jpg, .jpeg) or BMP (.bmp) files only");
            if (o.inputs.size() != 1)
                throw CLI::ValidationError("--draw", "takes one still image as the only input");
        }
    } catch (const CLI::ParseError& e) {
        return app.Answer(e);
    }
    return -1;
}

std::vector<double> RotationAngles(const ToolOptions& o)
{
    // The single-image feature's order: 0, -s, +s, -2s, +2s, ..., up to 180.
    std::vector<double> angles;
    for (int32_t k = 0; k < o.rotationCount; ++k) {
        const double a = (k % 2 == 1 ? -1.0 : 1.0) * ((k + 1) / 2) * o.rotationStep;
        if (std::fabs(a) > 180.0)
            break;
        angles.push_back(a);
    }
    return angles;
}

} // namespace VexluneHostTool
