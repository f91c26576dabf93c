// The exit codes of vexlune-host and the exception that carries a message a
// person can act on up to main.
#pragma once

#include <string>
#include <utility>

namespace VexluneHostTool {

constexpr int kExitOk = 0;
constexpr int kExitUsage = 2;     // bad command line
constexpr int kExitInput = 3;     // an input cannot be read or is not supported
constexpr int kExitModule = 4;    // the module cannot be loaded or a feature failed
constexpr int kExitOutput = 5;    // the results or the drawn copy cannot be written
constexpr int kExitDamagedVideo = 6; // a video is damaged or cut off: the frames read are reported
constexpr int kExitFailedFrames = 7; // the module's search failed on frames of a video: the others are reported
// SIGINT or SIGTERM stopped the run: 128 + the signal's number (130, 143),
// as a shell reports a process the signal ended; the record of the video
// being read holds the frames so far.
constexpr int kExitSignalBase = 128;

// The code of a run whose inputs gave a and b, of the codes an input leaves
// the others searched after: 3 (an input lost) over 7 (frames lost in the
// module) over 6 (a damaged or cut-off video) over 0. The other codes end
// the run at once.
inline int WorseExit(int a, int b)
{
    auto rank = [](int code) {
        return code == kExitInput ? 3 : code == kExitFailedFrames ? 2 : code == kExitDamagedVideo ? 1 : 0;
    };
    return rank(b) > rank(a) ? b : a;
}

class Failure {
public:
    Failure(int code, std::string message, bool recorded = false)
        : code(code), message(std::move(message)), recorded(recorded)
    {
    }
    int code;
    std::string message;
    bool recorded; // the input's record, begun before the failure, holds the message as "error"
};

} // namespace VexluneHostTool
