// A model file read and written with the module's own reader (and its checks)
// and the model writers, for the build-time tools that change or measure a
// written model; failures as messages naming the file.
#pragma once

#include <string>

#include "detection/model/DetectorData.h"

namespace VexluneModels {

// false with a message when the file cannot be opened or read.
bool readModelFile(const std::string& path, DetectionUtils::DetectorData& data, std::string& error);

// false with a message when the file cannot be written (encoding by the
// file name, ".xml" or binary).
bool writeModelFile(const std::string& path, const DetectionUtils::DetectorData& data, std::string& error);

} // namespace VexluneModels
