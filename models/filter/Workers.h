// Work spread over a few threads of the tools: the same work function on
// each, every one taking its next task from a counter it shares with the
// others, so the tasks are done whichever thread takes them.
#pragma once

#include <functional>

namespace VexluneFilter {

// Runs work on the calling thread and on up to workers - 1 more threads,
// and waits for them all. A thread that cannot be started leaves its share
// to the others (work must take tasks until none is left).
void runWorkers(unsigned workers, const std::function<void()>& work);

} // namespace VexluneFilter
