#pragma once

#include <memory>

#include "MORVThreading/QueuedAsyncThreadedExecutor.h"

namespace MORVThreading {

class FinishTaskBase;

// State shared by the tasks of a parallel reduce: the executor they run on
// and the finish task to signal when done (empty for the root task).
class ThreadedTaskBase {
public:
    ThreadedTaskBase(std::shared_ptr<QueuedAsyncThreadedExecutor> executor,
                     std::shared_ptr<FinishTaskBase> finish)
        : mExecutor(std::move(executor)), mFinish(std::move(finish))
    {
    }
    virtual ~ThreadedTaskBase() = default;

protected:
    std::shared_ptr<QueuedAsyncThreadedExecutor> mExecutor;
    std::shared_ptr<FinishTaskBase> mFinish;
};

} // namespace MORVThreading
