// The command line of vexlune-host.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace VexluneHostTool {

// Videos: the faces objects of the default --frame-threads (fewer on fewer
// processors). Measured (README): as fast as one per processor on light
// frames and nearly so on heavy ones, at a fraction of the memory.
constexpr int32_t kDefaultFrameThreads = 4;

struct ToolOptions {
    std::vector<std::string> inputs;
    std::string modulePath; // empty: the installed module, else the build's
    std::string detector = "Detector1.bin";
    std::string draw;
    int32_t skipFrames = 0;
    // Videos: faces plug-in objects analysing frames in parallel, each on a
    // thread of its own; 0 picks kDefaultFrameThreads, or one per processor
    // where there are fewer; 1 analyses the frames one after the other.
    int32_t frameThreads = 0;
    // Stills: the rotation search, rotationCount angles in steps of
    // rotationStep degrees (0, -step, +step, -2 step, ...); 1: upright only.
    int32_t rotationCount = 5;
    double rotationStep = 15.0;
    // Stills: the HOG false-positive filter. kFilterAuto uses it whenever the
    // detector has a filter file beside the module.
    enum FilterChoice { kFilterAuto, kFilterOn, kFilterOff };
    FilterChoice filter = kFilterAuto;
    double fps = 25.0;   // frames per second of a folder of frames
    bool fpsGiven = false;
    // The options given that apply to stills only, and to videos only (as
    // written on the command line), for refusing those no input takes.
    std::vector<std::string> givenStillOptions, givenVideoOptions;
    bool pretty = false;
    bool quiet = false;
    bool verbose = false;
};

// Parses the command line. Answers -1 with the options filled in, or the
// exit code to end with at once (0 after --help or --version; 2 after a
// message for a bad command line).
int ParseToolOptions(int argc, char** argv, ToolOptions& options);

// The most angles a search in steps of stepDegrees can have up to the half
// turn, each once (-180 and +180 are the same turn: only -180 is searched).
int32_t MaxRotationCount(double stepDegrees);

// The angles in degrees that a still is searched at, in the order tried.
std::vector<double> RotationAngles(const ToolOptions& options);

// What an input is, known without taking anything from it: a regular file
// by its first bytes, a folder; a pipe, a FIFO, a device or the standard
// input (-) may be either and is taken as both, as is a file that cannot be read.
enum class InputKind { kStill, kVideoStream, kFolder, kEither };
InputKind PeekInputKind(const std::string& input);

// Throws a Failure (exit code 2) for an option that applies to none of the
// inputs: a still's option with only videos, a video's with only stills,
// --fps without a folder of frames. In a mixed call each applies where it can.
void RefuseOptionsForNoInput(const ToolOptions& options, const std::vector<InputKind>& kinds);

} // namespace VexluneHostTool
