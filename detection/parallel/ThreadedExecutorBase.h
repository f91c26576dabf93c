/*
 * Drives one parallel reduce over a range. Run applies the body to the whole range directly when
 * the executor is not threaded; otherwise it wraps a root task and waits for it. The body is held
 * by plain pointer and must outlive Run.
 */
#pragma once

#include <memory>

#include "MORVThreading/QueuedAsyncThreadedExecutor.h"

namespace MORVThreading {

// Runs one parallel reduce: owns the executor for the call's duration.
template <class RangeT, class Body, class Segmenter, class Task>
class ThreadedExecutorBase {
public:
    ThreadedExecutorBase(const RangeT& range, Body& body)
        : mExecutor(CreateQueuedAsyncThreadedExecutor(-1, false)), mBody(&body), mRange(range)
    {
    }
    virtual ~ThreadedExecutorBase() = default;

    virtual void Run()
    {
        if (!mExecutor->IsThreaded()) {
            (*mBody)(mRange);
            return;
        }
        // The root has no finish task to signal.
        Task root(mExecutor, nullptr, mRange, mBody);
        std::function<void()> fn = [root]() mutable { root.Execute(); };
        mExecutor->RunAndWait(fn);
    }

protected:
    std::shared_ptr<QueuedAsyncThreadedExecutor> mExecutor;
    Body* mBody;
    RangeT mRange;
};

} // namespace MORVThreading
