/*
 * Reads a detector model, gives its classifiers one report threshold and writes the result to
 * another path. The source is opened only for reading, and exceptions from the reader or writer
 * become a false return with a message.
 */
#include "models/filter/LoweredModel.h"

#include <exception>
#include <fstream>

#include "detection/model/DetectorData.h"
#include "detection/model/ModelReader.h"
#include "models/writers/ModelWriter.h"

namespace VexluneFilter {

bool writeLoweredModel(const std::string& sourcePath, float objectThreshold, const std::string& targetPath,
                       std::string& error)
{
    try {
        std::ifstream in(sourcePath, std::ios::binary);
        if (!in) {
            error = sourcePath + ": cannot be read";
            return false;
        }
        DetectionUtils::DetectorData data;
        DetectionUtils::readDetectorModel(in, DetectionUtils::modelEncodingForPath(sourcePath), data);
        // Entries can be null and are left so; the others get the same threshold, whatever they
        // held before.
        for (auto& classifier : data.classifiers)
            if (classifier)
                classifier->objectT = objectThreshold;
        DetectionUtils::writeDetectorModelFile(targetPath, data);
        return true;
    } catch (const std::exception& e) {
        error = sourcePath + ": " + e.what();
    } catch (...) {
        error = sourcePath + ": the model cannot be read";
    }
    return false;
}

} // namespace VexluneFilter
