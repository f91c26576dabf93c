#include "host/tools/StopSignal.h"

#include <csignal>
#include <initializer_list>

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
    // Reads go on (a frame whose data keeps coming is read whole; a wait
    // for data that does not come ends at the flag: StreamBytes); the first
    // signal puts the default back, so that a second one ends the process
    // at once.
    action.sa_flags = SA_RESTART | SA_RESETHAND;
    for (const int signal : {SIGINT, SIGTERM}) {
        // A signal the caller ignores (a background job of a shell ignores
        // SIGINT) stays ignored.
        struct sigaction before = {};
        if (sigaction(signal, nullptr, &before) == 0 && before.sa_handler == SIG_IGN)
            continue;
        sigaction(signal, &action, nullptr);
    }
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
