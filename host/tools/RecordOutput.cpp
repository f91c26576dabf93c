/*
 * Writes JSON records through the buffered standard output and turns write errors into a Failure.
 * Finish must follow the last record, since a small one may still sit in the buffer after Write
 * succeeds.
 */
#include "host/tools/RecordOutput.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "host/tools/ToolFailure.h"

namespace VexluneHostTool {

namespace {

[[noreturn]] void WriteFailed(int error)
{
    throw Failure(kExitOutput, std::string("cannot write the results to the standard output: ") + std::strerror(error));
}

} // namespace

void RecordOutput::Write(const nlohmann::ordered_json& record)
{
    // Invalid UTF-8 in a file name is replaced rather than refused.
    const std::string text = record.dump(mPretty ? 2 : -1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
    if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size())
        WriteFailed(errno);
}

void RecordOutput::Finish()
{
    // ferror also reports an earlier failed write. EIO stands in when errno holds no reason.
    if (std::fflush(stdout) != 0 || std::ferror(stdout))
        WriteFailed(errno != 0 ? errno : EIO);
}

} // namespace VexluneHostTool
