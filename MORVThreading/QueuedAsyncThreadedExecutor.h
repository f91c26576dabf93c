// An executor that runs posted functions on the threads of the process-wide
// pool and waits for them.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

namespace MORVThreading {

class QueuedAsyncThreadedExecutor {
public:
    virtual ~QueuedAsyncThreadedExecutor() = default;

    // Whether posted work runs on pool threads. When false, callers do their
    // work inline; posted functions still run, on the thread that waits.
    virtual bool IsThreaded() = 0;

    // Runs fn on the calling thread and returns when it and every function
    // posted to this executor in the meantime (also from posted functions)
    // have finished. While waiting, the calling thread helps with the work,
    // so a wait on a pool thread cannot starve the pool.
    // An exception escaping fn or a posted function is kept; once all work
    // has finished, the first one kept is rethrown here.
    virtual void RunAndWait(std::function<void()>& fn) = 0;

    // Keeps a copy of fn and runs it later on a thread of the executor,
    // possibly at the same time as the caller and other posted functions.
    virtual void Post(std::function<void()>& fn) = 0;
};

// Makes an executor over the process-wide pool. maxThreads -1 (or any value
// below 1, or above 1) runs on the threads of the pool, whose size is the
// process-wide setting of ThreadPoolManagement; 1 gives an executor that is
// not threaded. serial true, or a SerialOnThisThread scope on the calling
// thread, also gives an executor that is not threaded: all of its work runs on
// the waiting thread. The answer is never empty.
std::shared_ptr<QueuedAsyncThreadedExecutor> CreateQueuedAsyncThreadedExecutor(int32_t maxThreads, bool serial);

} // namespace MORVThreading
