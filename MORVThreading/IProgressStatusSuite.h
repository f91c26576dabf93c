#pragma once

namespace MORV {

// Progress and cancellation of a run of executors (RunExecutor::Run).
class IProgressStatusSuite {
public:
    virtual ~IProgressStatusSuite() = default;
    // Share of the executors finished, 0..1.
    virtual void SetProgress(double fraction) = 0;
    // True stops the run: executors not yet started are not run.
    virtual bool IsCancelled() = 0;
};

} // namespace MORV
