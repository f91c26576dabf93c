/*
 * Makes the shared logger on first use and passes entries to the host's sink or the default chain,
 * keeping the more serious ones in a bounded history. The static sLoggerStatics creates the
 * creation lock at load and calls Shutdown at unload. The atomic flags outlast the logger, so
 * DebugLog can still tell that it is gone.
 */
#include "MORVFoundation/private/Logger.h"

#include <cstring>
#include <string>

#include "MORVFoundation/private/LogProcessor.h"

namespace MORV {

namespace {

// Constant-initialised, so that log calls made by earlier static
// initialisers find them in a defined state (no lock yet: taking it does
// nothing).
std::atomic<Logger*> sLoggerInstance{nullptr};
std::atomic<bool> sLoggerCreated{false};
// Goes back to false when the logger is destroyed, while sLoggerCreated stays true; the pair tells
// "not made yet" from "already gone".
std::atomic<bool> sLoggerAlive{false};
std::atomic<Mutex*> sLoggerCreationLock{nullptr};

// Makes the creation lock at load and takes everything down at unload:
// the default chain, then the creation lock, then the logger.
struct LoggerStatics {
    LoggerStatics()
    {
        Mutex* lock = new Mutex;
        Mutex* expected = nullptr;
        if (!sLoggerCreationLock.compare_exchange_strong(expected, lock))
            delete lock;
    }
    ~LoggerStatics() { Logger::Shutdown(); }
};
LoggerStatics sLoggerStatics;

} // namespace

Logger::Logger() : mInFlight(0) {}

Logger::~Logger()
{
    ScopedLock lock(mHistoryLock);
    if (sLoggerInstance.load() == this)
        sLoggerAlive.store(false);
}

Logger* Logger::GetInstance()
{
    Logger* logger = sLoggerInstance.load(std::memory_order_acquire);
    if (logger != nullptr)
        return logger;
    ScopedLock lock(sLoggerCreationLock.load());
    // Second look under the lock, as another thread may have made the logger while this one
    // waited.
    logger = sLoggerInstance.load(std::memory_order_acquire);
    if (logger == nullptr) {
        logger = new (std::nothrow) Logger;
        if (logger == nullptr)
            return nullptr;
        sLoggerInstance.store(logger, std::memory_order_release);
        // Set before sLoggerCreated, because DebugLog reads created first and would take created
        // without alive for a destroyed logger.
        sLoggerAlive.store(true);
        sLoggerCreated.store(true);
    }
    return logger;
}

bool Logger::IsCreated()
{
    return sLoggerCreated.load();
}

bool Logger::IsAlive()
{
    return sLoggerAlive.load();
}

void Logger::Log(const LogEntry& entry)
{
    int32_t inFlight = mInFlight.load();
    while (!mInFlight.compare_exchange_weak(inFlight, inFlight + 1)) {
    }
    try {
        // inFlight is the count before this call, so the sum includes it. Entries logged by a sink
        // while it handles one count too, which bounds such recursion.
        if (inFlight + 1 < kMaxInFlight) {
            // Keeps level bits 1 and 2 or verbosity 3 and up: an error at 2/4 is remembered, a
            // note at 8/1 is not.
            if ((entry.mLevel & 2) != 0 || (entry.mLevel & 1) != 0 || entry.mVerbosity >= 3) {
                const std::string message(entry.mMessage, strnlen(entry.mMessage, sizeof(entry.mMessage)));
                ScopedLock lock(mHistoryLock);
                if (mHistory.size() >= kMaxHistory)
                    mHistory.erase(mHistory.begin());
                mHistory.push_back(UTF8String(message));
            }
            LogProcessorSuite* sink = nullptr;
            {
                // Guards only the choice of sink; process runs after the lock is released. The
                // host is asked for each entry, so a newly installed getter takes effect with the
                // next one.
                ScopedLock lock(sLoggerCreationLock.load());
                sink = GetLogProcessorSuite();
                if (sink == nullptr)
                    sink = GetDefaultLogProcessorSuite();
            }
            if (sink != nullptr && sink->process != nullptr)
                sink->process(sink, &entry);
        }
    } catch (...) {
        // The entry is lost.
    }
    // Also reached after an exception or a dropped entry, so each increment is matched by one
    // decrement.
    inFlight = mInFlight.load();
    while (!mInFlight.compare_exchange_weak(inFlight, inFlight - 1)) {
    }
}

std::vector<UTF8String> Logger::GetHistory()
{
    ScopedLock lock(mHistoryLock);
    return mHistory;
}

void Logger::Shutdown()
{
    {
        // The inner scope releases this lock before the mutex itself is deleted below.
        ScopedLock lock(sLoggerCreationLock.load());
        DeleteDefaultLogProcessorChain();
    }
    delete sLoggerCreationLock.exchange(nullptr);
    Logger* logger = sLoggerInstance.load();
    if (logger != nullptr) {
        // The instance pointer must still be set here, since the destructor compares it with this
        // before clearing the flag.
        delete logger; // clears sLoggerAlive
        sLoggerInstance.store(nullptr);
    }
}

} // namespace MORV
