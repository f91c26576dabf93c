// A model file read with the module's own reader and checks, for the
// build-time tools that change or measure a written model.
#pragma once

#include <string>

#include "detection/model/DetectorData.h"

namespace VexluneModels {

// false with a message naming the file when it cannot be opened or read.
bool readModelFile(const std::string& path, DetectionUtils::DetectorData& data, std::string& error);

} // namespace VexluneModels
