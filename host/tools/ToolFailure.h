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
constexpr int kExitTruncated = 6; // a video ended inside a frame: the complete frames are reported

class Failure {
public:
    Failure(int code, std::string message) : code(code), message(std::move(message)) {}
    int code;
    std::string message;
};

} // namespace VexluneHostTool
