#include "MORVThreading/QueuedAsyncThreadedExecutor.h"

#include <deque>
#include <exception>
#include <mutex>
#include <utility>

#include <tbb/task_group.h>

#include "MORVThreading/FloatingPointScope.h"
#include "MORVThreading/PoolArena.h"
#include "MORVThreading/ThreadPoolManagement.h"
#include "MORVThreading/TsanAnnotations.h"

namespace MORVThreading {

namespace {

// The first exception that escaped a function of one executor.
class KeptException {
public:
    void keepCurrent()
    {
        std::lock_guard<std::mutex> lock(mMutex);
        if (!mError)
            mError = std::current_exception();
    }
    // Rethrows and forgets the kept exception, if any.
    void rethrow()
    {
        std::exception_ptr e;
        {
            std::lock_guard<std::mutex> lock(mMutex);
            e = std::move(mError);
            mError = nullptr;
        }
        if (e)
            std::rethrow_exception(e);
    }

private:
    std::mutex mMutex;
    std::exception_ptr mError;
};

// Runs posted functions on the threads of the pool's arena. Waiting happens
// inside the arena, so a waiting pool thread executes pending tasks (its own
// and stolen ones) instead of blocking.
class PoolExecutor final : public QueuedAsyncThreadedExecutor {
public:
    explicit PoolExecutor(std::shared_ptr<tbb::task_arena> arena)
        : mArena(std::move(arena)), mGroup(new tbb::task_group)
    {
    }

    ~PoolExecutor() override
    {
        // Posted work refers to this executor; let it end first.
        try {
            detail::RuntimeCall runtime;
            mArena->execute([this] { mGroup->wait(); });
        } catch (...) {
        }
        MORV_TSAN_ACQUIRE(&mDone);
    }

    bool IsThreaded() override { return true; }

    void RunAndWait(std::function<void()>& fn) override
    {
        MORV_TSAN_RELEASE(&fn);
        {
            detail::RuntimeCall runtime;
            // When no slot of the arena is free, the runtime hands this to a
            // pool thread and waits for it.
            mArena->execute([this, &fn] {
                // The captures are read before our code is recorded again:
                // another thread waiting in the arena may run this, and the
                // lambda was written while the runtime call was not recorded.
                PoolExecutor* self = this;
                std::function<void()>* task = &fn;
                {
                    detail::OwnCode own;
                    MORV_TSAN_ACQUIRE(task);
                    FloatingPointScope fp;
                    try {
                        (*task)();
                    } catch (...) {
                        self->mKept.keepCurrent();
                    }
                }
                self->mGroup->wait();
                detail::OwnCode own;
                MORV_TSAN_ACQUIRE(&self->mDone);
                MORV_TSAN_RELEASE(task);
            });
        }
        MORV_TSAN_ACQUIRE(&fn);
        MORV_TSAN_ACQUIRE(&mDone);
        mKept.rethrow();
    }

    void Post(std::function<void()>& fn) override
    {
        // The copy lives in memory of our own, so that the hand-over to the
        // worker can be marked for the race detector.
        std::unique_ptr<std::function<void()>> owned(new std::function<void()>(fn));
        std::function<void()>* task = owned.get();
        MORV_TSAN_RELEASE(task);
        {
            detail::RuntimeCall runtime;
            mArena->execute([this, task] {
                mGroup->run([this, task] {
                    detail::OwnCode own;
                    MORV_TSAN_ACQUIRE(task);
                    {
                        FloatingPointScope fp;
                        try {
                            (*task)();
                        } catch (...) {
                            mKept.keepCurrent();
                        }
                    }
                    delete task;
                    MORV_TSAN_RELEASE(&mDone);
                });
            });
        }
        static_cast<void>(owned.release()); // the task deletes it
    }

private:
    std::shared_ptr<tbb::task_arena> mArena;
    // Held by pointer: its destructor may throw, ours must not (it has been
    // waited for by then).
    std::unique_ptr<tbb::task_group> mGroup;
    KeptException mKept;
    char mDone = 0; // only its address is used, for the race detector
};

// Runs everything on the waiting thread: posted functions are queued and run
// in order by RunAndWait.
class SerialExecutor final : public QueuedAsyncThreadedExecutor {
public:
    ~SerialExecutor() override { drain(); }

    bool IsThreaded() override { return false; }

    void RunAndWait(std::function<void()>& fn) override
    {
        try {
            fn();
        } catch (...) {
            mKept.keepCurrent();
        }
        drain();
        mKept.rethrow();
    }

    void Post(std::function<void()>& fn) override
    {
        std::lock_guard<std::mutex> lock(mMutex);
        mQueue.push_back(fn);
    }

private:
    void drain()
    {
        for (;;) {
            std::function<void()> next;
            {
                std::lock_guard<std::mutex> lock(mMutex);
                if (mQueue.empty())
                    return;
                next = std::move(mQueue.front());
                mQueue.pop_front();
            }
            try {
                next();
            } catch (...) {
                mKept.keepCurrent();
            }
        }
    }

    std::mutex mMutex;
    std::deque<std::function<void()>> mQueue;
    KeptException mKept;
};

} // namespace

std::shared_ptr<QueuedAsyncThreadedExecutor> CreateQueuedAsyncThreadedExecutor(int32_t maxThreads, bool serial)
{
    if (serial || maxThreads == 1 || SerialOnThisThread::IsOn())
        return std::make_shared<SerialExecutor>();
    std::shared_ptr<tbb::task_arena> arena = CurrentPoolArena();
    if (arena->max_concurrency() <= 1)
        return std::make_shared<SerialExecutor>();
    return std::make_shared<PoolExecutor>(std::move(arena));
}

} // namespace MORVThreading
