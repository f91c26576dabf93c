#include "detection/base/DebugStop.h"

#include <cstdio>

namespace DetectionUtils {

void debugStop()
{
    std::fputs("Error! Press space to continue...\n", stderr);
}

} // namespace DetectionUtils
