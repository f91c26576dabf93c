/*
 * Counts bytes against a limit with atomics, and ties a granted charge to an object whose
 * destructor gives it back.
 */
#include "MORVPlugin/Vexlune/source/RequestMemoryBudget.h"

namespace MORV {

bool RequestMemoryBudget::Charge(int64_t bytes)
{
    int64_t charged = mCharged.load();
    do {
        // Subtracting from the limit avoids the overflow that charged + bytes could cause.
        if (bytes < 0 || bytes > mLimit - charged)
            return false;
    } while (!mCharged.compare_exchange_weak(charged, charged + bytes));
    const int64_t now = charged + bytes;
    int64_t peak = mPeak.load();
    // A failed exchange reloads peak, so a higher value from another thread ends the loop.
    while (now > peak && !mPeak.compare_exchange_weak(peak, now)) {
    }
    return true;
}

void RequestMemoryBudget::Release(int64_t bytes)
{
    mCharged.fetch_sub(bytes);
}

std::shared_ptr<BudgetCharge> ChargeOrThrow(RequestMemoryBudget* budget, int64_t bytes)
{
    if (budget == nullptr)
        return nullptr;
    if (!budget->Charge(bytes))
        throw BudgetExceeded{bytes};
    return std::make_shared<BudgetCharge>(budget, bytes);
}

} // namespace MORV
