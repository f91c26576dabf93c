#pragma once

#include <functional>
#include <memory>

#include "detection/parallel/FinishTaskBase.h"
#include "detection/parallel/Range.h"

namespace MORVThreading {

// Finish task of a reduce: joins the right body (the split copy it owns)
// into the left body once both halves are done.
template <class Body>
class ReduceFinishTask : public FinishTaskBase {
public:
    ReduceFinishTask(std::shared_ptr<QueuedAsyncThreadedExecutor> executor,
                     std::shared_ptr<FinishTaskBase> parent, Body* left)
        : FinishTaskBase(std::move(executor), std::move(parent)), mLeft(left),
          mRight(new Body(*left, Split()))
    {
    }

    Body* rightBody() const { return mRight.get(); }

    void Execute() override
    {
        if (!countDown())
            return; // the other half is still at work
        std::shared_ptr<FinishTaskBase> self = shared_from_this();
        std::function<void()> fn = [self]() { self->Join(); };
        mExecutor->Post(fn);
    }

    void Join() override
    {
        mLeft->join(*mRight);
        mRight.reset();
        SignalParent();
    }

private:
    Body* mLeft;
    std::unique_ptr<Body> mRight;
};

} // namespace MORVThreading
