#pragma once

#include "MORVFoundation/private/Debug.h"

namespace MORV {

// A receiver of log entries.
class ILogProcessor {
public:
    virtual ~ILogProcessor() {}
    virtual void process(const LogEntry& entry) = 0;
    virtual LogProcessorSuite* GetSuite() = 0;
};

// A log processor with its plain record: the record's context is the object
// and its process function calls the object's process. Must be safe for
// concurrent calls.
class LogProcessor : public ILogProcessor {
public:
    LogProcessor();
    LogProcessorSuite* GetSuite() override { return &mSuite; }

private:
    static int32_t ProcessEntry(LogProcessorSuite* suite, const LogEntry* entry);

    LogProcessorSuite mSuite;
};

// The suite of the module's default chain (formatter and log file), made on
// the first call; called by the logger under its creation lock.
LogProcessorSuite* GetDefaultLogProcessorSuite();
// Deletes the default chain (at unload).
void DeleteDefaultLogProcessorChain();

} // namespace MORV
