#pragma once

#include <cstddef>
#include <cstdint>

namespace MORV {

// One log record as it crosses the module boundary: packed on 4-byte
// boundaries, little endian, 1052 bytes.
#pragma pack(push, 4)
struct LogEntry {
    static constexpr int32_t kMaxLogMessageLength = 1024;

    char mMessage[kMaxLogMessageLength]; // NUL-terminated text
    uint32_t mLevel;
    uint32_t mReserved;
    uint32_t mVerbosity;
    uint64_t mThreadID;                  // thread id in the low 32 bits
    uint64_t mStamp;                     // GetPerformanceCounter() when filled

    // Takes the stamp, stores the numbers and copies the message. False when
    // the message with its NUL needs 1024 bytes or more; a null message
    // leaves the text untouched. A thread id of all ones becomes the current
    // thread's id.
    static bool Fill(LogEntry& entry, const char* message, int32_t level, int32_t reserved,
                     int32_t verbosity, uint32_t threadIDLow, uint32_t threadIDHigh);
};
#pragma pack(pop)

static_assert(sizeof(LogEntry) == 1052, "LogEntry is 1052 bytes");
static_assert(offsetof(LogEntry, mLevel) == 1024, "LogEntry layout");
static_assert(offsetof(LogEntry, mReserved) == 1028, "LogEntry layout");
static_assert(offsetof(LogEntry, mVerbosity) == 1032, "LogEntry layout");
static_assert(offsetof(LogEntry, mThreadID) == 1036, "LogEntry layout");
static_assert(offsetof(LogEntry, mStamp) == 1044, "LogEntry layout");

// A decorated format must be shorter than 1024 - 512 characters.
constexpr int32_t kMaxFormatLogMessageLength = 512;

// Levels and verbosities in use.
constexpr int32_t kLogLevelError = 2;
constexpr int32_t kLogVerbosityError = 4;
constexpr int32_t kLogLevelNote = 8;
constexpr int32_t kLogVerbosityNote = 1;

} // namespace MORV

// The record through which a log processor (the module's own or the host's)
// receives entries. The caller passes the record itself first; the result is
// not used.
struct LogProcessorSuite {
    void* context;
    int32_t (*process)(LogProcessorSuite* suite, const MORV::LogEntry* entry);
};

namespace MORV {

// The host's log-processor-suite getter: takes nothing, answers the host's
// suite or null.
typedef LogProcessorSuite* (*LogProcessorSuiteGetter)();

// The slot of the host's getter, read and written atomically. The module's
// exports store the getter the host installs; null removes it.
void SetLogProcessorSuiteGetter(LogProcessorSuiteGetter getter);
LogProcessorSuiteGetter GetLogProcessorSuiteGetter();
// The installed getter's answer, or null without a getter.
LogProcessorSuite* GetLogProcessorSuite();

// The central log call. The variable arguments are the module name, then the
// format's own arguments, then (used only with withLocation) the source file
// (const char*) and line (int). The message reads "module: text -> (file, line)".
// Texts composed at run time go in as the argument of a "%s" format.
void DebugLog(bool bypassLogger, bool withLocation, int32_t level, int32_t reserved, int32_t verbosity,
              const char* format, const char* module, ...);

// The file name part of a source path, for the location of a log call.
constexpr const char* SourceFileName(const char* path)
{
    const char* name = path;
    for (const char* p = path; *p != '\0'; ++p) {
        if (*p == '/' || *p == '\\')
            name = p + 1;
    }
    return name;
}

} // namespace MORV

// Log calls as the module makes them: with location, level/verbosity 2/4 for
// errors and 8/1 for notes and warnings. The format must be a literal.
#define MORV_LOG_ERROR(module, format, ...)                                                            \
    ::MORV::DebugLog(false, true, 2, 0, 4, format, module, ##__VA_ARGS__, ::MORV::SourceFileName(__FILE__), \
                     static_cast<int>(__LINE__))
#define MORV_LOG_NOTE(module, format, ...)                                                             \
    ::MORV::DebugLog(false, true, 8, 0, 1, format, module, ##__VA_ARGS__, ::MORV::SourceFileName(__FILE__), \
                     static_cast<int>(__LINE__))

// A failed assertion is a log entry ("ASSERT FAILED: " and the condition as
// written) at level 2, verbosity 4; execution goes on.
#define MORV_ASSERT_IN(module, condition)                                                              \
    do {                                                                                               \
        if (!(condition))                                                                              \
            ::MORV::DebugLog(false, true, 2, 0, 4, "%s", module, "ASSERT FAILED: " #condition,         \
                             ::MORV::SourceFileName(__FILE__), static_cast<int>(__LINE__));            \
    } while (0)
