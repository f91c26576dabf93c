// A UTF-16 model path as the UTF-8 file name the system opens (through the
// foundation's strict converter).
#pragma once

#include <string>

namespace DetectionUtils {

// Strict conversion; an unpaired surrogate or a NUL throws std::ios_base::failure
// ("I/O Error"), like any other path that cannot name a model file.
std::string utf16PathToUtf8(const std::u16string& path);

} // namespace DetectionUtils
