// A detector model file with its report level lowered: the model read with
// the module's reader, every classifier's objectT set to the given
// confidence, written again beside the original (the hits that a filter sees
// when the level is lowered to find more faces).
#pragma once

#include <string>

namespace VexluneFilter {

// Writes the model of sourcePath with objectT = objectThreshold as
// targetPath; false with a message.
bool writeLoweredModel(const std::string& sourcePath, float objectThreshold, const std::string& targetPath,
                       std::string& error);

} // namespace VexluneFilter
