/*
 * Holds the process-wide observer pointer. Each ScopedHitObserver swaps its own in and restores
 * the previous one when destroyed, so nested scopes must end in reverse order.
 */
#include "detection/search/HitObserver.h"

#include <atomic>

namespace DetectionUtils {

namespace {

std::atomic<HitObserver*> sObserver{nullptr};

} // namespace

HitObserver* CurrentHitObserver()
{
    return sObserver.load(std::memory_order_acquire);
}

ScopedHitObserver::ScopedHitObserver(HitObserver& observer)
    : mPrevious(sObserver.exchange(&observer, std::memory_order_acq_rel))
{
}

ScopedHitObserver::~ScopedHitObserver()
{
    sObserver.store(mPrevious, std::memory_order_release);
}

} // namespace DetectionUtils
