#pragma once

namespace DetectionUtils {

// Reports a broken internal invariant: prints "Error! Press space to
// continue..." and a line end to the standard error stream, then returns.
void debugStop();

} // namespace DetectionUtils
