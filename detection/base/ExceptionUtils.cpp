/*
 * Sorts the exception in flight by type, either rethrowing or swallowing it.
 */
#include "detection/base/ExceptionUtils.h"

#include <exception>
#include <new>

namespace DetectionUtils {

void ExceptionUtils::handleException(int32_t /*context*/, const char* /*place*/, bool rethrowPassThrough)
{
    try {
        // Needs an active exception; without one, throw calls std::terminate.
        throw;
    } catch (const PassThroughException&) {
        if (rethrowPassThrough)
            throw;
    } catch (const std::bad_alloc&) {
        if (rethrowPassThrough)
            throw;
    } catch (...) {
        // swallowed
    }
}

} // namespace DetectionUtils
