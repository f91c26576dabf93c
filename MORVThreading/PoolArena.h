// The process-wide task arena behind the executors (internal to the
// threading library).
#pragma once

#include <memory>

#include <tbb/task_arena.h>

namespace MORVThreading {

// The arena that new executors run on, made on first use with the current
// thread count. Executors keep their arena alive while they exist.
std::shared_ptr<tbb::task_arena> CurrentPoolArena();

} // namespace MORVThreading
