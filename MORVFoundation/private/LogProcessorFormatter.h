#pragma once

#include <cstdint>
#include <memory>

#include "MORVFoundation/private/LogProcessor.h"

namespace MORV {

// Formats each entry by the policy Format and hands the copy to the next
// processor.
template <class Format>
class LogProcessorFormatter : public LogProcessor {
public:
    LogProcessorFormatter(const std::shared_ptr<ILogProcessor>& next, uint64_t startStamp)
        : mStartStamp(startStamp), mNext(next)
    {
    }

    void process(const LogEntry& entry) override
    {
        if (!mNext)
            return;
        LogEntry formatted;
        if (Format::Format(mStartStamp, formatted, entry))
            mNext->process(formatted);
        else
            mNext->process(entry);
    }

private:
    uint64_t mStartStamp;
    std::shared_ptr<ILogProcessor> mNext;
};

} // namespace MORV
