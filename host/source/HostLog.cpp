/*
 * Log entries arrive through the record that Getter hands out: its context word leads Process back
 * to the one collector, and Add copies the entry into a list that Entries and Matching return
 * copies from. One mutex guards the list and both settings, so delivery, settings and reads may
 * overlap on different threads.
 */
#include "host/source/HostLog.h"

#include <cstdio>
#include <cstring>

namespace VexluneHost {

HostLog& HostLog::Instance()
{
    static HostLog sInstance;
    return sInstance;
}

HostLog::HostLog() : mEnabled(true), mEcho(0)
{
    mSuite.context = this;
    mSuite.process = &HostLog::Process;
}

LogProcessorSuite* HostLog::Getter()
{
    HostLog& log = Instance();
    std::lock_guard<std::mutex> guard(log.mLock);
    // Disabling works only here: Process does not look at mEnabled, so a record handed out earlier
    // still delivers.
    return log.mEnabled ? &log.mSuite : nullptr;
}

void HostLog::SetEnabled(bool enabled)
{
    std::lock_guard<std::mutex> guard(mLock);
    mEnabled = enabled;
}

void HostLog::SetEcho(uint32_t mostLevel)
{
    std::lock_guard<std::mutex> guard(mLock);
    mEcho = mostLevel;
}

int32_t HostLog::Process(LogProcessorSuite* suite, const MORV::LogEntry* entry)
{
    if (suite == nullptr || suite->context == nullptr || entry == nullptr)
        return 1;
    static_cast<HostLog*>(suite->context)->Add(*entry);
    return 0;
}

void HostLog::Add(const MORV::LogEntry& entry)
{
    HostLogEntry copy;
    // The message is NUL-terminated within its field; never read past it.
    copy.message.assign(entry.mMessage, strnlen(entry.mMessage, sizeof(entry.mMessage)));
    copy.level = entry.mLevel;
    copy.verbosity = entry.mVerbosity;
    copy.threadId = entry.mThreadID;
    std::lock_guard<std::mutex> guard(mLock);
    // Level 0 is never echoed. With mEcho 2, level 2 prints and 8 does not; with 0 nothing can
    // pass. The print comes before the move, which gives the message away.
    if (copy.level != 0 && copy.level <= mEcho)
        std::fprintf(stderr, "%s\n", copy.message.c_str());
    mEntries.push_back(std::move(copy));
}

std::vector<HostLogEntry> HostLog::Entries() const
{
    std::lock_guard<std::mutex> guard(mLock);
    return mEntries;
}

std::vector<HostLogEntry> HostLog::Matching(const std::string& text) const
{
    std::lock_guard<std::mutex> guard(mLock);
    std::vector<HostLogEntry> found;
    for (const HostLogEntry& entry : mEntries) {
        if (entry.message.find(text) != std::string::npos)
            found.push_back(entry);
    }
    return found;
}

void HostLog::Clear()
{
    std::lock_guard<std::mutex> guard(mLock);
    mEntries.clear();
}

} // namespace VexluneHost
