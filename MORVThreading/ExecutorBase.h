// Base of the workers that RunExecutor runs on the pool.
#pragma once

#include <atomic>
#include <cstdint>

namespace MORV {

class ExecutorBase {
public:
    ExecutorBase();
    virtual ~ExecutorBase();

    // The work of this executor, run once on a pool thread. Answers a
    // MORV::MorvError code (0 success, 12 stopped by the host, ...).
    virtual int32_t Execute() = 0;

    // Asks the executor to stop early; Execute may read Aborted().
    virtual void DoAbort();

    // Number of work items given to this executor, set once before the run.
    void SetItems(int32_t count);
    int32_t GetItems() const;

    bool Aborted() const;

private:
    int32_t mItems = 0;
    std::atomic<bool> mAborted{false};
};

} // namespace MORV
