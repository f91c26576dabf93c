#pragma once

#include <mutex>

#include "MORVFoundation/private/FileStream.h"
#include "MORVFoundation/private/LogProcessor.h"
#include "MORVFoundation/public/UTF8String.h"

namespace MORV {

// Appends entry lines to the log file in the framework's folder; with
// requireSwitchFile only while "log.txt" exists there when it is made.
class LogProcessorFileSystem : public LogProcessor {
public:
    static constexpr int64_t kMaxLogFileSize = 0x1000000; // larger files are emptied when opened

    explicit LogProcessorFileSystem(bool requireSwitchFile);
    ~LogProcessorFileSystem() override;

    // Writes the entry's text and a line end; whole lines, safe across threads.
    void process(const LogEntry& entry) override;

    // Opens the log file at path (or a fallback name) and writes the header
    // block; false when the switch file is required and missing or no name opens.
    bool Open(const UTF8String& path);
    bool IsOpen() const { return mLogFile.IsOpen(); }
    const UTF8String& GetPath() const { return mLogFile.GetPath(); }

private:
    void WriteHeader();

    FileStream mLogFile;
    bool mRequireSwitchFile;
    std::mutex mWriteLock;
};

// out = the roaming application-data folder + "/Zelbrin/MORV/"; false (out
// unchanged) when it cannot be had.
bool GetLogFolder(UTF8String& out);
// out = the host executable's base name + ".log". Answers true.
bool GetLogFileName(UTF8String& out);
// One header line: "===== label: value", padding to 47, "=====\r\n".
UTF8String FormatLogHeaderLine(const UTF8String& label, const UTF8String& value, bool isNumber);

} // namespace MORV
