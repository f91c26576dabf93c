/*
 * Collects texts in a temporary file made at the first Add. Its name is removed at once, so
 * closing the stream, or the end of the process, frees the space. The texts lie back to back, with
 * no separator or length added.
 */
#include "host/tools/ElementSpill.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "host/tools/ToolFailure.h"

namespace VexluneHostTool {

namespace {

[[noreturn]] void SpillFailed(const std::string& what, int error)
{
    throw Failure(kExitOutput, "cannot " + what + " the temporary file of the tracks: " + std::strerror(error));
}

// A new file that no name reaches, open for reading and writing.
std::FILE* UnnamedFile()
{
    const char* folder = std::getenv("TMPDIR");
    std::string pattern = std::string(folder != nullptr && folder[0] != '\0' ? folder : "/tmp") + "/vexlune-host-XXXXXX";
    std::vector<char> path(pattern.begin(), pattern.end());
    path.push_back('\0');
    const int fd = ::mkstemp(path.data());
    if (fd < 0)
        SpillFailed("make", errno);
    ::unlink(path.data());
    std::FILE* file = ::fdopen(fd, "w+b");
    // Without a stream the descriptor still has to be closed here; once fdopen succeeds, fclose
    // closes both.
    if (file == nullptr) {
        const int error = errno;
        ::close(fd);
        SpillFailed("open", error);
    }
    return file;
}

} // namespace

ElementSpill::~ElementSpill()
{
    if (mFile != nullptr)
        std::fclose(mFile);
}

void ElementSpill::Add(const std::string& text)
{
    if (mFile == nullptr)
        mFile = UnnamedFile();
    // The flush makes a full disk show at this element, before it is counted, instead of at some
    // later write.
    if (std::fwrite(text.data(), 1, text.size(), mFile) != text.size() || std::fflush(mFile) != 0)
        SpillFailed("write", errno);
    ++mCount;
}

} // namespace VexluneHostTool
