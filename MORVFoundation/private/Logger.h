#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include "MORVFoundation/private/Debug.h"
#include "MORVFoundation/private/Mutex.h"
#include "MORVFoundation/public/UTF8String.h"

namespace MORV {

// The process-wide logger: hands entries to the host's log processor when
// the host installed a getter that answers one, else to the module's default
// chain. At most nine entries are delivered at a time.
class Logger {
public:
    static constexpr int32_t kMaxInFlight = 10;
    static constexpr size_t kMaxHistory = 10;

    ~Logger();

    // Created on first use (double-checked under the creation lock).
    static Logger* GetInstance();
    // Created and destroyed: calls after the logger's destruction bypass it.
    static bool IsCreated();
    static bool IsAlive();

    // Delivers one entry; catches every exception.
    void Log(const LogEntry& entry);

    // The last messages kept (levels with bit 0 or 1, or verbosity >= 3).
    std::vector<UTF8String> GetHistory();
    int32_t GetInFlight() const { return mInFlight.load(); }

    // Destroys the default chain, the creation lock and the logger, in that
    // order; runs at unload.
    static void Shutdown();

private:
    Logger();

    std::atomic<int32_t> mInFlight;
    std::vector<UTF8String> mHistory;
    Mutex mHistoryLock;
};

} // namespace MORV
