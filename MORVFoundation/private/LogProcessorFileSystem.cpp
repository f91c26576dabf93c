/*
 * Appends log lines to a file named after the host executable in the application-data folder. The
 * constructor works out the path and calls Open, which finds a name that opens, sets the write
 * position and writes a header block. From then on process adds one line per entry, or does
 * nothing if no file could be opened. Both kinds of write go through mWriteLock.
 */
#include "MORVFoundation/private/LogProcessorFileSystem.h"

#include <cstring>
#include <ctime>
#include <string>

#include "MORVFoundation/private/OSUtils.h"
#include "MORVFoundation/private/SystemInfo.h"
#include "MORVFoundation/public/PathUtils.h"

namespace MORV {

namespace {

const char* const kSwitchFileName = "log.txt";
const char* const kLineEnd = "\r\n";
constexpr int32_t kHeaderWidth = 47;      // label, value and padding
constexpr int32_t kLongTextValue = 36;    // text values from here on are not padded
constexpr int32_t kLastFallbackNumber = 100;

// Set while this thread writes a log line: entries that the write itself
// logs (file errors) are dropped instead of coming back here.
thread_local bool sWritingLine = false;

int32_t CharacterCount(const UTF8String& text)
{
    const int32_t length = text.Length();
    // A negative Length falls back to the byte count, so the padding sums never work with a
    // negative width.
    return length >= 0 ? length : text.ByteLength();
}

UTF8String Separator60()
{
    return UTF8String(std::string(60, '=') + kLineEnd);
}

UTF8String LocalTimestamp()
{
    const time_t now = std::time(nullptr);
    struct tm local;
    char text[64] = {0};
    if (::localtime_r(&now, &local) == nullptr || ::asctime_r(&local, text) == nullptr)
        return UTF8String();
    std::string stamp(text);
    // asctime_r ends its text with a newline, which would split the header line in two.
    while (!stamp.empty() && (stamp.back() == '\n' || stamp.back() == '\r'))
        stamp.pop_back();
    return UTF8String(stamp);
}

} // namespace

// Pads by characters, not bytes. "CPU Count" (9) with "8" (1) uses 10 of 47, so 37 spaces come
// before the closing bar. A text value of 36 characters or more ends the line without padding or
// bar; a number always gets the bar.
UTF8String FormatLogHeaderLine(const UTF8String& label, const UTF8String& value, bool isNumber)
{
    UTF8String line = UTF8String("===== ") + label + UTF8String(": ") + value;
    const int32_t valueLength = CharacterCount(value);
    if (!isNumber && valueLength >= kLongTextValue)
        return line + UTF8String(kLineEnd);
    const int32_t used = CharacterCount(label) + valueLength;
    if (used < kHeaderWidth)
        line += UTF8String(std::string(static_cast<size_t>(kHeaderWidth - used), ' '));
    return line + UTF8String(std::string("=====") + kLineEnd);
}

bool GetLogFolder(UTF8String& out)
{
    UTF8String folder;
    if (!GetSpecialFolder(kSpecialFolderAppData, folder))
        return false;
    out = folder + UTF8String("/Zelbrin/MORV/");
    return true;
}

bool GetLogFileName(UTF8String& out)
{
    const UTF8String name = GetFileName(GetModulePath(GetHostModuleHandle()));
    UTF8String base = RemoveFileExtension(name);
    // Executables here mostly have no extension: then the whole name.
    if (base.IsEmpty())
        base = name;
    if (base.IsEmpty())
        base = UTF8String("host");
    out = base + UTF8String(".log");
    return true;
}

LogProcessorFileSystem::LogProcessorFileSystem(bool requireSwitchFile) : mRequireSwitchFile(requireSwitchFile)
{
    UTF8String folder;
    UTF8String name;
    // If the folder cannot be had the file stays closed, and process then ignores every entry.
    if (GetLogFolder(folder) && GetLogFileName(name))
        Open(folder + name);
}

LogProcessorFileSystem::~LogProcessorFileSystem()
{
    mLogFile.close();
}

bool LogProcessorFileSystem::Open(const UTF8String& path)
{
    // The switch file is looked for beside the given path, and only here: adding or removing it
    // later does not affect an open processor.
    UTF8String switchFile = GetParentFolder(path);
    EnsureTrailingSeparator(switchFile);
    switchFile += UTF8String(kSwitchFileName);
    if (mRequireSwitchFile && !FileExists(switchFile))
        return false;

    mLogFile.open(path, FileStream::kRead | FileStream::kWrite | FileStream::kAppend);
    // open may report success without having opened anything, so IsOpen decides at each step.
    if (!mLogFile.IsOpen())
        mLogFile.open(path, FileStream::kWrite);
    if (!mLogFile.IsOpen()) {
        const UTF8String stem = RemoveFileExtension(path);
        const UTF8String extension = GetFileExtension(path);
        // For app.log this tries app_2.log, app_3.log and so on up to app_100.log, stopping at the
        // first that opens.
        for (int32_t number = 2; number <= kLastFallbackNumber && !mLogFile.IsOpen(); ++number) {
            const UTF8String fallback =
                stem + UTF8String("_") + IntToUTF8String(number) + UTF8String(".") + extension;
            mLogFile.open(fallback, FileStream::kWrite);
        }
    }
    if (!mLogFile.IsOpen())
        return false;

    int64_t size = 0;
    // Up to 16777216 bytes the old content is kept and writing goes on behind it. A larger file,
    // or one whose size cannot be read, is emptied.
    if (mLogFile.size(&size) == kMorvSuccess && size <= kMaxLogFileSize) {
        mLogFile.seekg(size, 0);
    } else {
        // SetEndOfFile cuts at the current position, so the move to 0 has to come first.
        mLogFile.seekg(0, 0);
        mLogFile.SetEndOfFile();
    }
    WriteHeader();
    return true;
}

void LogProcessorFileSystem::WriteHeader()
{
    UTF8String header;
    // Relies on Open having set the position: anything but 0 is taken as earlier content, and
    // blank lines set the new block apart from it.
    if (mLogFile.tellg() != 0)
        header += UTF8String("\r\n\r\n\r\n");
    header += Separator60();
    header += FormatLogHeaderLine(UTF8String("Timestamp"), LocalTimestamp(), false);
    header += FormatLogHeaderLine(UTF8String("Bundle Name"), GetModulePath(GetHostModuleHandle()), false);
    header += FormatLogHeaderLine(UTF8String("ProcessID"), IntToUTF8String(static_cast<int32_t>(GetCurrentProcessID())),
                                  true);
    header += FormatLogHeaderLine(UTF8String("CPU Count"), IntToUTF8String(GetCPUCount()), true);
    header += Separator60();
    std::lock_guard<std::mutex> lock(mWriteLock);
    mLogFile.write(header.c_str(), static_cast<uint32_t>(header.ByteLength()));
}

void LogProcessorFileSystem::process(const LogEntry& entry)
{
    // The flag is tested before the lock is taken because std::mutex is not recursive: a nested
    // entry on this thread would otherwise wait for itself.
    if (!mLogFile.IsOpen() || sWritingLine)
        return;
    sWritingLine = true;
    try {
        // One write per line, at the end of the file, so that lines of
        // several threads (or of another processor on the same file) never mix.
        std::string line(entry.mMessage, strnlen(entry.mMessage, sizeof(entry.mMessage)));
        line += kLineEnd;
        // Covers the seek and the write together; between them another thread could move the
        // shared position.
        std::lock_guard<std::mutex> lock(mWriteLock);
        // Done for each line because another processor on the same file may have made it longer
        // since the last write.
        mLogFile.seekg(0, FileStream::kSeekEnd);
        mLogFile.write(line.data(), static_cast<uint32_t>(line.size()));
    } catch (...) {
    }
    sWritingLine = false;
}

} // namespace MORV
