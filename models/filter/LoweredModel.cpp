/*
 * Copies a detector model file with one report threshold set on every classifier it holds; a
 * failed read returns before the target is written.
 */
#include "models/filter/LoweredModel.h"

#include "detection/model/DetectorData.h"
#include "models/writers/ModelFile.h"

namespace VexluneFilter {

bool writeLoweredModel(const std::string& sourcePath, float objectThreshold, const std::string& targetPath,
                       std::string& error)
{
    DetectionUtils::DetectorData data;
    if (!VexluneModels::readModelFile(sourcePath, data, error))
        return false;
    // Null entries are passed over.
    for (auto& classifier : data.classifiers)
        if (classifier)
            classifier->objectT = objectThreshold;
    return VexluneModels::writeModelFile(targetPath, data, error);
}

} // namespace VexluneFilter
