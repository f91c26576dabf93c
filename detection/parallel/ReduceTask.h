#pragma once

#include <functional>
#include <memory>

#include "detection/parallel/DivisibleThreadedTaskBase.h"
#include "detection/parallel/ReduceFinishTask.h"

namespace MORVThreading {

// A piece of a parallel reduce. Split keeps the left half and posts the right
// half with a split copy of the body, joined back by a finish task.
template <class RangeT, class Body, class Segmenter>
class ReduceTask : public DivisibleThreadedTaskBase<RangeT, Body> {
    using Base = DivisibleThreadedTaskBase<RangeT, Body>;

public:
    ReduceTask(std::shared_ptr<QueuedAsyncThreadedExecutor> executor, std::shared_ptr<FinishTaskBase> finish,
               const RangeT& range, Body* body)
        : Base(std::move(executor), std::move(finish), range, body)
    {
    }

    void Split() override
    {
        auto finish = std::make_shared<ReduceFinishTask<Body>>(this->mExecutor, this->mFinish, this->mBody);
        this->mFinish = finish;
        const int32_t mid = this->mRange.begin + (this->mRange.end - this->mRange.begin) / 2;
        RangeT right = this->mRange;
        right.begin = mid;
        this->mRange.end = mid;
        ReduceTask rightTask(this->mExecutor, finish, right, finish->rightBody());
        std::function<void()> fn = [rightTask]() mutable { rightTask.Execute(); };
        this->mExecutor->Post(fn);
    }
};

} // namespace MORVThreading
