// Spreads the work of one i32 range over the thread pool: the range is
// halved down to its grain, every piece is processed by its own split copy
// of the body, and the copies are joined back, left before right, into the
// caller's body.
//
// A body provides:
//   Body(Body& from, MORVThreading::Split);   // no results, same context
//   void operator()(const MORVThreading::Range& r); // process [begin, end)
//   void join(Body& right);                    // append right's results
// The context a body shares with its copies must be safe to read, or be
// updated atomically, from several threads.
//
// The call returns when every piece and join has finished; the caller's body
// then holds the results of the whole range in index order. An exception
// escaping the body is rethrown here after all running pieces have ended.
#pragma once

#include "detection/parallel/Range.h"
#include "detection/parallel/SimpleSegmenter.h"
#include "detection/parallel/ThreadedReduceExecutor.h"

namespace MORVThreading {

template <class Body>
void ParallelReduce(const Range& range, Body& body, const SimpleSegmenter&)
{
    if (!(range.begin < range.end) || range.grain < 1)
        return;
    ThreadedReduceExecutor<Range, Body, SimpleSegmenter> executor(range, body);
    executor.Run();
}

} // namespace MORVThreading
