#include "detection/base/ExceptionUtils.h"

#include <exception>

namespace DetectionUtils {

void ExceptionUtils::handleException(int32_t /*context*/, const char* /*place*/, bool rethrowPassThrough)
{
    if (!rethrowPassThrough)
        return;
    try {
        throw;
    } catch (const PassThroughException&) {
        throw;
    } catch (...) {
        // swallowed
    }
}

} // namespace DetectionUtils
