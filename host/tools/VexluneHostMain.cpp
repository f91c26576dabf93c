// vexlune-host: a command-line host for the module. It opens Vexlune.so with
// dlopen and runs its features on still images (the single-image feature)
// and on videos given as YUV4MPEG2 streams or folders of frame images (the
// per-frame faces, then the face list and the face tracks, with scene cuts
// from the host's own histogram cut detector). Each input gives one JSON
// record on the standard output; progress and messages go to the standard
// error stream.
#include <sys/stat.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "MORVFoundation/private/Debug.h"
#include "MORVImageEncoding/source/ImageEncoding.h"
#include "host/source/HostLog.h"
#include "host/tools/FolderSource.h"
#include "host/tools/LoadedModule.h"
#include "host/tools/RecordOutput.h"
#include "host/tools/StillSearch.h"
#include "host/tools/StopSignal.h"
#include "host/tools/StreamBytes.h"
#include "host/tools/ToolFailure.h"
#include "host/tools/ToolOptions.h"
#include "host/tools/VideoSearch.h"
#include "host/tools/Y4MReader.h"
#include "host/tools/Y4MSource.h"

namespace {

using namespace VexluneHostTool;

// The module and the still search, made when the first input needs them.
class Session {
public:
    explicit Session(const ToolOptions& options) : mOptions(options) {}
    const LoadedModule& Module()
    {
        if (!mModule) {
            const std::string path = mOptions.modulePath.empty() ? DefaultModulePath() : mOptions.modulePath;
            if (mOptions.verbose)
                std::fprintf(stderr, "vexlune-host: loading the module %s\n", path.c_str());
            mModule = std::make_unique<LoadedModule>(path);
        }
        return *mModule;
    }
    StillSearch& Stills()
    {
        if (!mStills)
            mStills = std::make_unique<StillSearch>(Module(), mOptions);
        return *mStills;
    }

private:
    const ToolOptions& mOptions;
    std::unique_ptr<LoadedModule> mModule;
    std::unique_ptr<StillSearch> mStills;
};

// A call of one input whose kind was not known before it was read (a pipe,
// the standard input): its options are checked now.
void RefuseOptionsOfTheOnlyInput(const ToolOptions& o, InputKind kind)
{
    if (o.inputs.size() == 1)
        RefuseOptionsForNoInput(o, {kind});
}

// The faults of one input's record, for the exit code (0: none).
int RecordCode(const VideoOutcome& video)
{
    int code = kExitOk;
    if (video.damaged)
        code = WorseExit(code, kExitDamagedVideo);
    if (video.failedFrames)
        code = WorseExit(code, kExitFailedFrames);
    return code;
}

// Searches one input and writes its record (a video's as it goes); answers
// the record's code. drawFailure: empty, or why the drawn copy of a still
// was not written.
int SearchInput(Session& session, const ToolOptions& o, const std::string& input, RecordOutput& output,
                std::string& drawFailure)
{
    const bool standardInput = input == "-";
    if (!standardInput) {
        struct stat info;
        if (::stat(input.c_str(), &info) != 0)
            throw Failure(kExitInput, "cannot read " + input + ": " + std::strerror(errno));
        if (S_ISDIR(info.st_mode)) {
            FolderSource source(input, o.fps);
            return RecordCode(SearchVideo(session.Module(), o, source, input, output));
        }
    }
    // A stream, a pipe or a file: known by its first bytes, read once. A
    // signal ends a wait for bytes that do not come (an idle FIFO or pipe).
    FILE* file = standardInput ? stdin : std::fopen(input.c_str(), "rb");
    if (file == nullptr)
        throw Failure(kExitInput, "cannot read " + input + ": " + std::strerror(errno));
    auto stream = std::make_unique<StreamBytes>(file, !standardInput, &StopFlag());
    char magic[kY4MMagicSize] = {};
    const size_t got = stream->Read(reinterpret_cast<uint8_t*>(magic), sizeof(magic));
    if (IsY4MMagic(magic, got)) {
        RefuseOptionsOfTheOnlyInput(o, InputKind::kVideoStream);
        Y4MSource source(std::move(stream), input, std::string(magic, sizeof(magic)));
        const VideoOutcome video = SearchVideo(session.Module(), o, source, input, output);
        if (!source.Truncation().empty()) {
            std::fprintf(stderr, "vexlune-host: %s: %s; the %lld complete frames are reported\n", input.c_str(),
                         source.Truncation().c_str(), static_cast<long long>(video.frames));
        }
        return RecordCode(video);
    }
    // A still: the rest of its bytes.
    std::vector<uint8_t> bytes(magic, magic + got);
    uint8_t buffer[65536];
    for (size_t n; (n = stream->Read(buffer, sizeof(buffer))) > 0;) {
        if (bytes.size() + n > static_cast<size_t>(MORV::ImageEncoding::kMaxEncodedDataSize))
            throw Failure(kExitInput, input + " is too large for an image (over 1 GiB)");
        bytes.insert(bytes.end(), buffer, buffer + n);
    }
    if (stream->Stopped())
        throw Failure(kExitInput, "the reading of " + input + " was stopped by " + StopSignalName(StopSignal()) +
                                      " before its end");
    if (stream->Failed())
        throw Failure(kExitInput, "cannot read " + input + ": " + std::strerror(stream->ErrorNumber()));
    if (bytes.empty())
        throw Failure(kExitInput, input + " is empty");
    RefuseOptionsOfTheOnlyInput(o, InputKind::kStill);
    output.Write(session.Stills().Search(input, std::move(bytes), drawFailure));
    return kExitOk;
}

int Run(const ToolOptions& o)
{
    std::vector<InputKind> kinds;
    for (const std::string& input : o.inputs)
        kinds.push_back(PeekInputKind(input));
    RefuseOptionsForNoInput(o, kinds);
    // --verbose: the module's errors as they come; its notes stay in its log.
    VexluneHost::HostLog::Instance().SetEcho(o.verbose ? MORV::kLogLevelError : 0);
    Session session(o);
    RecordOutput output(o.pretty);
    int code = kExitOk;
    for (const std::string& input : o.inputs) {
        // A signal: the inputs not begun are not searched.
        if (StopSignal() != 0) {
            std::fprintf(stderr, "vexlune-host: interrupted by %s; %s and the inputs after it are not searched\n",
                         StopSignalName(StopSignal()), input.c_str());
            break;
        }
        std::string drawFailure;
        try {
            code = WorseExit(code, SearchInput(session, o, input, output, drawFailure));
        } catch (const Failure& f) {
            if (f.code != kExitInput)
                throw;
            // A bad input is named in its record; the others are still searched.
            std::fprintf(stderr, "vexlune-host: %s\n", f.message.c_str());
            if (!f.recorded)
                output.Write({{"input", input}, {"error", f.message}});
            code = WorseExit(code, kExitInput);
        }
        output.Finish();
        if (!drawFailure.empty())
            throw Failure(kExitOutput, drawFailure);
    }
    // Stopped by a signal: its code wins over the inputs' faults.
    return StopSignal() != 0 ? kExitSignalBase + StopSignal() : code;
}

} // namespace

int main(int argc, char** argv)
{
    // A reader that closed the pipe of the standard output makes a write
    // fail (EPIPE), reported with exit code 5, rather than end the process.
    std::signal(SIGPIPE, SIG_IGN);
    InstallStopSignals();
    ToolOptions options;
    const int parsed = ParseToolOptions(argc, argv, options);
    if (parsed >= 0)
        return parsed;
    try {
        return Run(options);
    } catch (const Failure& f) {
        std::fprintf(stderr, "vexlune-host: %s\n", f.message.c_str());
        if (f.code == kExitUsage)
            std::fprintf(stderr, "try vexlune-host --help\n");
        return f.code;
    } catch (const std::bad_alloc&) {
        std::fprintf(stderr, "vexlune-host: out of memory\n");
        return kExitInput;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "vexlune-host: %s\n", e.what());
        return kExitModule;
    }
}
