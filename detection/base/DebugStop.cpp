/*
 * Logs a fixed error and returns, so the caller carries on.
 */
#include "detection/base/DebugStop.h"

#include "MORVFoundation/private/Debug.h"

namespace DetectionUtils {

void debugStop()
{
    MORV_LOG_ERROR("MORVBuild", "Error! Press space to continue...");
}

} // namespace DetectionUtils
