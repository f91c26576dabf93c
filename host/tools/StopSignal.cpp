#include "host/tools/StopSignal.h"

#include <csignal>

namespace VexluneHostTool {

namespace {

std::atomic<int> sStopSignal{0};
static_assert(std::atomic<int>::is_always_lock_free, "the handler's store must be async-signal-safe");

extern "C" void NoteStopSignal(int signal)
{
    int none = 0; // the first signal is the one named
    sStopSignal.compare_exchange_strong(none, signal, std::memory_order_relaxed);
}

} // namespace

void InstallStopSignals()
{
    struct sigaction action = {};
    action.sa_handler = &NoteStopSignal;
    sigemptyset(&action.sa_mask);
    // Reads go on (a frame being read is read whole); the first signal puts
    // the default back, so that a second one ends the process at once.
    action.sa_flags = SA_RESTART | SA_RESETHAND;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

int StopSignal()
{
    return sStopSignal.load(std::memory_order_relaxed);
}

const char* StopSignalName(int signal)
{
    return signal == SIGINT ? "SIGINT" : signal == SIGTERM ? "SIGTERM" : "";
}

const std::atomic<int>& StopFlag()
{
    return sStopSignal;
}

} // namespace VexluneHostTool
