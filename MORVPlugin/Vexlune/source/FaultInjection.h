// Fault-injection points of the module, for tests of how hosts handle
// failures that cannot be forced from outside (memory running out inside a
// search: an address-space cap does not run under the sanitizers, and a
// process limit does not bind a root user). Off unless the environment
// variable names them when the module first asks.
#pragma once

namespace MORV {

// VEXLUNE_FAULT_FRAME_SEARCH_FROM=SECONDS: the per-frame search of every
// frame at that time or later fails as if memory had run out.
bool FrameSearchFaultInjected(double frameSeconds);

} // namespace MORV
