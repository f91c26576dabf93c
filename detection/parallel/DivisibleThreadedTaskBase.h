#pragma once

#include <memory>

#include "detection/parallel/FinishTaskBase.h"
#include "detection/parallel/ThreadedTaskBase.h"

namespace MORVThreading {

// A task over a range and a body: it halves its range down to the grain,
// posting the right halves, then processes what is left.
template <class RangeT, class Body>
class DivisibleThreadedTaskBase : public ThreadedTaskBase {
public:
    DivisibleThreadedTaskBase(std::shared_ptr<QueuedAsyncThreadedExecutor> executor,
                              std::shared_ptr<FinishTaskBase> finish, const RangeT& range, Body* body)
        : ThreadedTaskBase(std::move(executor), std::move(finish)), mRange(range), mBody(body)
    {
    }

    virtual void Split() = 0;

    virtual void Execute()
    {
        while (mRange.end - mRange.begin > mRange.grain)
            Split();
        (*mBody)(mRange);
        if (mFinish)
            mFinish->Execute();
    }

protected:
    RangeT mRange;
    Body* mBody;
};

} // namespace MORVThreading
