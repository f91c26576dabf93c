#pragma once

namespace DetectionUtils {

// Reports a broken internal invariant (for instance a feature outside its
// window while compiling a model) as an error entry of the module's log,
// "Error! Press space to continue...", then returns. A module loaded into a
// host never writes to the host's own streams.
void debugStop();

} // namespace DetectionUtils
