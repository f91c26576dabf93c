// SIGINT and SIGTERM as a request to stop: the handler only notes the signal
// (an atomic store), and the tool stops reading at the next frame or input
// (or, where a pipe sends nothing, when the wait for data sees the flag),
// finishes what it has begun and ends its record. The handler is installed
// for one signal each: a second one ends the process as the signal does by
// default.
#pragma once

#include <atomic>

namespace VexluneHostTool {

// Installs the handler for SIGINT and SIGTERM, unless the signal is ignored.
void InstallStopSignals();

// The signal that asked to stop (SIGINT or SIGTERM), or 0.
int StopSignal();

// "SIGINT", "SIGTERM", or "" for 0.
const char* StopSignalName(int signal);

// The flag the handler sets, for the readers that check it between frames.
const std::atomic<int>& StopFlag();

} // namespace VexluneHostTool
