// What a single-image request may hold at once for the searches of its
// angles: the large allocations (the turned canvases, their integral
// tables, the kept copies for the filter) are charged here before they are
// made and released when they are freed. A charge that would pass the limit
// is refused and charges nothing.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

namespace MORV {

class RequestMemoryBudget {
public:
    explicit RequestMemoryBudget(int64_t limit) : mLimit(limit) {}
    RequestMemoryBudget(const RequestMemoryBudget&) = delete;
    RequestMemoryBudget& operator=(const RequestMemoryBudget&) = delete;

    // Charges bytes (0 or more) when the charged total stays within the
    // limit: true; false, and nothing charged, otherwise.
    bool Charge(int64_t bytes);
    void Release(int64_t bytes);

    int64_t Limit() const { return mLimit; }
    int64_t Charged() const { return mCharged.load(); }
    // The most charged at any one time.
    int64_t Peak() const { return mPeak.load(); }

private:
    const int64_t mLimit;
    std::atomic<int64_t> mCharged{0};
    std::atomic<int64_t> mPeak{0};
};

// A charge that releases itself when destroyed; shared by the owners of the
// memory it stands for.
class BudgetCharge {
public:
    BudgetCharge(RequestMemoryBudget* budget, int64_t bytes) : mBudget(budget), mBytes(bytes) {}
    ~BudgetCharge()
    {
        if (mBudget != nullptr)
            mBudget->Release(mBytes);
    }
    BudgetCharge(const BudgetCharge&) = delete;
    BudgetCharge& operator=(const BudgetCharge&) = delete;

private:
    RequestMemoryBudget* mBudget;
    int64_t mBytes;
};

// Thrown by ChargeOrThrow when a charge is refused.
struct BudgetExceeded {
    int64_t bytes;
};

// The charge of bytes on budget (none without a budget), or BudgetExceeded.
std::shared_ptr<BudgetCharge> ChargeOrThrow(RequestMemoryBudget* budget, int64_t bytes);

} // namespace MORV
