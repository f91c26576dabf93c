#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "detection/parallel/ThreadedTaskBase.h"

namespace MORVThreading {

// The join point of two halves of a split range. Each half calls Execute
// once when it is done; the second call posts the join.
class FinishTaskBase : public ThreadedTaskBase, public std::enable_shared_from_this<FinishTaskBase> {
public:
    // parent: the finish task to signal after the join (empty at the top).
    FinishTaskBase(std::shared_ptr<QueuedAsyncThreadedExecutor> executor,
                   std::shared_ptr<FinishTaskBase> parent)
        : ThreadedTaskBase(std::move(executor), std::move(parent))
    {
    }
    FinishTaskBase(const FinishTaskBase&) = delete;
    FinishTaskBase& operator=(const FinishTaskBase&) = delete;

    // Signals the parent finish task, when there is one.
    virtual void SignalParent()
    {
        if (mFinish)
            mFinish->Execute();
    }

    // Called once by each half when it has finished.
    virtual void Execute() = 0;

    // Merges the two halves' results and signals the parent.
    virtual void Join() = 0;

protected:
    // Atomically counts one half as done; true for the call that finishes the
    // second half.
    bool countDown()
    {
        int32_t cur = mPending.load(std::memory_order_acquire);
        for (;;) {
            if (mPending.compare_exchange_weak(cur, cur - 1, std::memory_order_acq_rel, std::memory_order_acquire))
                return cur - 1 <= 0;
        }
    }

private:
    std::atomic<int32_t> mPending{2};
};

} // namespace MORVThreading
