// Runs a set of executors on the pool and waits for all of them.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "MORVThreading/ExecutorBase.h"
#include "MORVThreading/IProgressStatusSuite.h"

namespace MORV {

class RunExecutor {
public:
    // threaded true runs the executors on pool threads at the same time;
    // false runs them one after the other on the calling thread.
    RunExecutor(std::vector<std::shared_ptr<ExecutorBase>>& executors, bool threaded);
    ~RunExecutor();

    // Runs Execute of every executor and returns when all have finished.
    // An exception escaping an executor counts as its answer: 13 for memory
    // exhaustion, 1 for anything else. The answer is 12 when any executor
    // answered 12 (or the suite cancelled the run before all started), else
    // the first non-zero answer in executor order, else 0. progress may be
    // null.
    int32_t Run(IProgressStatusSuite* progress);

private:
    std::vector<std::shared_ptr<ExecutorBase>> mExecutors;
    bool mThreaded;
};

} // namespace MORV
