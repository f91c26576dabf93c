/*
 * Turns printf-style log calls into fixed-size LogEntry records and picks the way they leave.
 * DebugLog formats the text on the stack and Fill stamps the record; normally the entry then goes
 * to the Logger. Once the logger is gone it goes to the host's suite, or without one to a log file
 * opened for that single entry, which is also where bypassed calls go directly. Text that does not
 * fit is dropped, not cut.
 */
#include "MORVFoundation/private/Debug.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

#include "MORVFoundation/private/LogProcessorFileSystem.h"
#include "MORVFoundation/private/Logger.h"
#include "MORVFoundation/private/SystemInfo.h"

namespace MORV {

namespace {

std::atomic<LogProcessorSuiteGetter> sLogProcessorSuiteGetter{nullptr};

// Entries that a temporary log-file processor writes may log again (file
// errors); those inner entries are dropped.
thread_local int sTemporaryFileDepth = 0;

const char* const kLocationFormat = " -> (%s, %i)";

// The processor's constructor opens the log file and its destructor closes it again, so each entry
// costs a full open, header and close. Passing true means nothing is written without the switch
// file.
void WriteThroughTemporaryFile(const LogEntry& entry)
{
    if (sTemporaryFileDepth > 0)
        return;
    ++sTemporaryFileDepth;
    try {
        LogProcessorFileSystem processor(true);
        processor.process(entry);
    } catch (...) {
    }
    // Reached after an exception too, since the catch swallows it; otherwise this thread's later
    // entries would all be dropped.
    --sTemporaryFileDepth;
}

} // namespace

bool LogEntry::Fill(LogEntry& entry, const char* message, int32_t level, int32_t reserved, int32_t verbosity,
                    uint32_t threadIDLow, uint32_t threadIDHigh)
{
    entry.mStamp = static_cast<uint64_t>(GetPerformanceCounter());
    entry.mLevel = static_cast<uint32_t>(level);
    entry.mReserved = static_cast<uint32_t>(reserved);
    entry.mVerbosity = static_cast<uint32_t>(verbosity);
    if (message != nullptr) {
        const size_t length = std::strlen(message);
        if (length + 1 >= static_cast<size_t>(kMaxLogMessageLength))
            return false;
        std::memcpy(entry.mMessage, message, length + 1);
    }
    // Only both halves at all ones ask for the current thread. Otherwise the halves are joined:
    // high 1 and low 2 give 0x100000002.
    if (threadIDLow == 0xFFFFFFFFu && threadIDHigh == 0xFFFFFFFFu)
        entry.mThreadID = GetCurrentThreadID();
    else
        entry.mThreadID = (static_cast<uint64_t>(threadIDHigh) << 32) | threadIDLow;
    return true;
}

void SetLogProcessorSuiteGetter(LogProcessorSuiteGetter getter)
{
    sLogProcessorSuiteGetter.store(getter);
}

LogProcessorSuiteGetter GetLogProcessorSuiteGetter()
{
    return sLogProcessorSuiteGetter.load();
}

LogProcessorSuite* GetLogProcessorSuite()
{
    const LogProcessorSuiteGetter getter = sLogProcessorSuiteGetter.load();
    return getter != nullptr ? getter() : nullptr;
}

void DebugLog(bool bypassLogger, bool withLocation, int32_t level, int32_t reserved, int32_t verbosity,
              const char* format, const char* module, ...)
{
    if (format == nullptr)
        return;
    if (module == nullptr)
        module = "";
    try {
        // The decorated format is "%s: " + format (+ location); the module
        // name is written in front here, the rest formatted with the arguments.
        const size_t formatLength = std::strlen(format);
        // The 4 stands for "%s: " and the location adds 12, so with a location the longest
        // accepted format has 495 characters (4 + 495 + 12 = 511).
        const size_t decoratedLength = 4 + formatLength + (withLocation ? std::strlen(kLocationFormat) : 0);
        if (decoratedLength >= static_cast<size_t>(kMaxFormatLogMessageLength))
            return;
        std::string tailFormat(format);
        if (withLocation)
            tailFormat += kLocationFormat;

        char text[LogEntry::kMaxLogMessageLength];
        const int prefix = std::snprintf(text, sizeof(text), "%s: ", module);
        if (prefix < 0 || prefix >= static_cast<int>(sizeof(text)))
            return;
        va_list arguments;
        va_start(arguments, module);
        // vsnprintf answers the length it needed, not what it stored, which is how the check below
        // detects a cut text.
        const int written = std::vsnprintf(text + prefix, sizeof(text) - static_cast<size_t>(prefix),
                                           tailFormat.c_str(), arguments);
        va_end(arguments);
        if (written < 0 || prefix + written >= static_cast<int>(sizeof(text)))
            return; // would not fit the record: dropped

        LogEntry entry;
        // Stricter than the check above: 1023 characters fit the buffer but are refused here, so
        // 1022 is the longest message. The level numbers passed are overwritten just below.
        if (!LogEntry::Fill(entry, text, 8, 0, 1, 0xFFFFFFFFu, 0xFFFFFFFFu))
            return;
        entry.mLevel = static_cast<uint32_t>(level);
        entry.mReserved = static_cast<uint32_t>(reserved);
        entry.mVerbosity = static_cast<uint32_t>(verbosity);

        // Created but not alive means the logger has been destroyed. One not made yet fails this
        // test and is made by GetInstance below.
        if ((Logger::IsCreated() && !Logger::IsAlive()) || bypassLogger) {
            LogProcessorSuite* suite = bypassLogger ? nullptr : GetLogProcessorSuite();
            if (suite != nullptr && suite->process != nullptr)
                suite->process(suite, &entry);
            else
                WriteThroughTemporaryFile(entry);
            return;
        }
        Logger* logger = Logger::GetInstance();
        if (logger != nullptr)
            logger->Log(entry);
    } catch (...) {
        // A log call never throws.
    }
}

} // namespace MORV
