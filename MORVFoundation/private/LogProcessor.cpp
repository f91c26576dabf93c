#include "MORVFoundation/private/LogProcessor.h"

#include <memory>

#include "MORVFoundation/private/DebugLogFormat.h"
#include "MORVFoundation/private/LogProcessorFileSystem.h"
#include "MORVFoundation/private/LogProcessorFormatter.h"
#include "MORVFoundation/private/SystemInfo.h"

namespace MORV {

namespace {

// The module's default chain, made on first use and deleted at unload.
// Plain pointers and records: nothing here depends on the order of static
// destruction.
ILogProcessor* sDefaultChain = nullptr;
LogProcessorSuite sDefaultSuite = {nullptr, nullptr};
// Set while the chain is being made; entries logged meanwhile (file errors)
// find no sink and are dropped.
bool sMakingChain = false;

} // namespace

LogProcessor::LogProcessor()
{
    mSuite.context = this;
    mSuite.process = &LogProcessor::ProcessEntry;
}

int32_t LogProcessor::ProcessEntry(LogProcessorSuite* suite, const LogEntry* entry)
{
    if (suite == nullptr || suite->context == nullptr || entry == nullptr)
        return 1;
    try {
        static_cast<LogProcessor*>(suite->context)->process(*entry);
    } catch (...) {
        return 1;
    }
    return 0;
}

LogProcessorSuite* GetDefaultLogProcessorSuite()
{
    if (sDefaultChain != nullptr)
        return &sDefaultSuite;
    if (sMakingChain)
        return nullptr;
    sMakingChain = true;
    try {
        std::shared_ptr<ILogProcessor> file = std::make_shared<LogProcessorFileSystem>(true);
        const uint64_t start = static_cast<uint64_t>(GetPerformanceCounter());
        ILogProcessor* chain = new LogProcessorFormatter<DebugLogFormat>(file, start);
        delete sDefaultChain;
        sDefaultChain = chain;
        sDefaultSuite = *chain->GetSuite();
    } catch (...) {
        sMakingChain = false;
        return nullptr;
    }
    sMakingChain = false;
    return &sDefaultSuite;
}

void DeleteDefaultLogProcessorChain()
{
    ILogProcessor* chain = sDefaultChain;
    sDefaultChain = nullptr;
    sDefaultSuite = LogProcessorSuite{nullptr, nullptr};
    delete chain;
}

} // namespace MORV
