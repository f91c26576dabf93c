/*
 * Keeps an executor's item count and an abort flag that is never cleared.
 */
#include "MORVThreading/ExecutorBase.h"

namespace MORV {

ExecutorBase::ExecutorBase() = default;

ExecutorBase::~ExecutorBase() = default;

void ExecutorBase::DoAbort()
{
    // Pairs with the acquire load in Aborted: a reader seeing true also sees earlier writes.
    mAborted.store(true, std::memory_order_release);
}

void ExecutorBase::SetItems(int32_t count)
{
    mItems = count;
}

int32_t ExecutorBase::GetItems() const
{
    return mItems;
}

bool ExecutorBase::Aborted() const
{
    return mAborted.load(std::memory_order_acquire);
}

} // namespace MORV
