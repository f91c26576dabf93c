/*
 * Runs each executor as a posted task of its own, waits for them and folds their answers into one
 * code. Each task writes only its own slot of the answer vector, so the slots need no lock.
 * Exceptions from Execute are turned into codes inside the task, so one failing executor does not
 * keep the others from running.
 */
#include "MORVThreading/RunExecutor.h"

#include <atomic>
#include <functional>
#include <new>

#include "MORVThreading/QueuedAsyncThreadedExecutor.h"

namespace MORV {

namespace {

constexpr int32_t kFailure = 1;
constexpr int32_t kStopped = 12;
constexpr int32_t kOutOfMemory = 13;

int32_t runGuarded(ExecutorBase& executor)
{
    try {
        return executor.Execute();
    } catch (const std::bad_alloc&) {
        return kOutOfMemory;
    } catch (...) {
        return kFailure;
    }
}

} // namespace

RunExecutor::RunExecutor(std::vector<std::shared_ptr<ExecutorBase>>& executors, bool threaded)
    : mExecutors(executors), mThreaded(threaded)
{
}

RunExecutor::~RunExecutor() = default;

int32_t RunExecutor::Run(IProgressStatusSuite* progress)
{
    const size_t n = mExecutors.size();
    // Written by one task each, read after the wait.
    std::vector<int32_t> answers(n, 0);
    std::atomic<size_t> finished{0};
    std::atomic<bool> cancelled{false};

    auto work = [&](size_t i) {
        if (!mExecutors[i])
            return;
        // The flag latches the first cancel seen, so later tasks stop without asking the suite
        // again; executors already inside Execute run on.
        if (progress && (cancelled.load() || progress->IsCancelled())) {
            cancelled.store(true);
            answers[i] = kStopped;
            return;
        }
        answers[i] = runGuarded(*mExecutors[i]);
        // The atomic increment gives each task a distinct count: with n = 4, the second to finish
        // reports 0.5.
        size_t done = finished.fetch_add(1) + 1;
        if (progress)
            progress->SetProgress(static_cast<double>(done) / static_cast<double>(n));
    };

    std::shared_ptr<MORVThreading::QueuedAsyncThreadedExecutor> pool =
        MORVThreading::CreateQueuedAsyncThreadedExecutor(-1, !mThreaded);
    std::function<void()> all = [&]() {
        for (size_t i = 0; i < n; ++i) {
            // i is captured by value because the loop moves on before the task runs.
            std::function<void()> one = [&work, i]() { work(i); };
            pool->Post(one);
        }
    };
    pool->RunAndWait(all);

    // A stop outranks errors: answers 0, 1, 13 give 1, but 1, 12 give 12.
    int32_t firstError = 0;
    for (int32_t a : answers) {
        if (a == kStopped)
            return kStopped;
        if (a != 0 && firstError == 0)
            firstError = a;
    }
    return firstError;
}

} // namespace MORV

