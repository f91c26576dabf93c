/*
 * Binds the generic executor to ReduceTask, so that Run starts a root that splits its range and
 * joins the bodies; constructors are inherited.
 */
#pragma once

#include "detection/parallel/ReduceTask.h"
#include "detection/parallel/ThreadedExecutorBase.h"

namespace MORVThreading {

template <class RangeT, class Body, class Segmenter>
class ThreadedReduceExecutor
    : public ThreadedExecutorBase<RangeT, Body, Segmenter, ReduceTask<RangeT, Body, Segmenter>> {
    using Base = ThreadedExecutorBase<RangeT, Body, Segmenter, ReduceTask<RangeT, Body, Segmenter>>;

public:
    using Base::Base;
};

} // namespace MORVThreading
