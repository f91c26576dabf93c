#include "detection/base/ExceptionUtils.h"

#include <exception>
#include <new>

namespace DetectionUtils {

namespace {

thread_local bool tOutOfMemory = false;

} // namespace

void ExceptionUtils::handleException(int32_t /*context*/, const char* /*place*/, bool rethrowPassThrough)
{
    try {
        throw;
    } catch (const PassThroughException&) {
        if (rethrowPassThrough)
            throw;
    } catch (const std::bad_alloc&) {
        if (rethrowPassThrough)
            throw;
        tOutOfMemory = true;
    } catch (...) {
        // swallowed
    }
}

bool ExceptionUtils::tookOutOfMemory()
{
    const bool took = tOutOfMemory;
    tOutOfMemory = false;
    return took;
}

} // namespace DetectionUtils
