// The users of the process-wide thread pool, and its size.
#pragma once

#include <cstdint>

namespace MORVThreading {

class ThreadPoolManagement {
public:
    // Counts one more user of the pool and makes the pool when needed.
    // threads is ignored (the pool size is the process-wide setting below).
    // Answers 0.
    static int32_t AttachToPool(int32_t threads);

    // Counts one user less. When the last user leaves, the pool is dropped
    // once the work still running on it has finished; the next use makes a
    // new one with the thread count set at that time. Answers 0, or 1 when
    // no user was attached (the count stays 0).
    static int32_t RemoveFromPool();

    // Number of attached users.
    static int32_t AttachedUsers();

    // The process-wide thread count of the pool: n >= 1 gives n threads
    // (1: everything runs on the waiting threads, nothing is threaded);
    // n <= 0 restores the default. Without a call, the environment variable
    // VEXLUNE_THREADS gives the count when the pool is made, else the number
    // of CPUs available to the process. A new count takes effect for
    // executors made after the call; running ones keep their pool.
    static void SetThreadCount(int32_t n);

    // The number of threads the pool has or will have when made. A pool is made no larger
    // than the threads the process can start at that moment (a process or address-space
    // limit), down to 1.
    static int32_t ThreadCount();
};

// While one lives on a thread, the parallel work started on that thread runs
// on it, one piece after the other, as with a pool of one thread: for callers
// that run several searches side by side on threads of their own, where
// spreading each search over the pool as well only adds waiting. Scopes nest;
// on false a scope changes nothing.
class SerialOnThisThread {
public:
    explicit SerialOnThisThread(bool on = true);
    ~SerialOnThisThread();
    SerialOnThisThread(const SerialOnThisThread&) = delete;
    SerialOnThisThread& operator=(const SerialOnThisThread&) = delete;

    // Whether a scope is on on the calling thread.
    static bool IsOn();

private:
    bool mPrevious;
};

} // namespace MORVThreading
