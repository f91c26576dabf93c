#include "models/filter/LoweredModel.h"

#include <exception>

#include "detection/model/DetectorData.h"
#include "models/writers/ModelFile.h"
#include "models/writers/ModelWriter.h"

namespace VexluneFilter {

bool writeLoweredModel(const std::string& sourcePath, float objectThreshold, const std::string& targetPath,
                       std::string& error)
{
    DetectionUtils::DetectorData data;
    if (!VexluneModels::readModelFile(sourcePath, data, error))
        return false;
    for (auto& classifier : data.classifiers)
        if (classifier)
            classifier->objectT = objectThreshold;
    try {
        DetectionUtils::writeDetectorModelFile(targetPath, data);
        return true;
    } catch (const std::exception& e) {
        error = targetPath + ": " + e.what();
    } catch (...) {
        error = targetPath + ": cannot be written";
    }
    return false;
}

} // namespace VexluneFilter
