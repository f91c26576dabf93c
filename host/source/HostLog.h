// The host's log processor: collects the entries the module hands over. The
// getter the module is given takes nothing, so the collector is process-wide;
// it may be called from any thread.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "MORVPlugin/api/source/PluginAPI.h"

namespace VexluneHost {

struct HostLogEntry {
    std::string message;
    uint32_t level = 0;
    uint32_t verbosity = 0;
    uint64_t threadId = 0;
};

class HostLog {
public:
    static HostLog& Instance();

    // The getter to install with WPluginSetGetLogProcessorSuiteCallback_1:
    // answers the collector's suite, or null while the collector is disabled.
    static LogProcessorSuite* Getter();

    void SetEnabled(bool enabled);
    // Echo the message of every entry of level mostLevel or a graver one (a
    // lower number: errors 2, notes 8) to the standard error stream as
    // well; 0 echoes none.
    void SetEcho(uint32_t mostLevel);

    std::vector<HostLogEntry> Entries() const;
    // Entries whose message contains the text.
    std::vector<HostLogEntry> Matching(const std::string& text) const;
    void Clear();

private:
    HostLog();
    static int32_t Process(LogProcessorSuite* suite, const MORV::LogEntry* entry);
    void Add(const MORV::LogEntry& entry);

    LogProcessorSuite mSuite;
    mutable std::mutex mLock;
    std::vector<HostLogEntry> mEntries;
    bool mEnabled;
    uint32_t mEcho;
};

} // namespace VexluneHost
