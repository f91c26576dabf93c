#include "models/writers/ModelFile.h"

#include <exception>
#include <fstream>

#include "detection/model/ModelReader.h"

namespace VexluneModels {

bool readModelFile(const std::string& path, DetectionUtils::DetectorData& data, std::string& error)
{
    try {
        std::ifstream in(path, std::ios::binary);
        if (!in) {
            error = path + ": cannot be read";
            return false;
        }
        DetectionUtils::readDetectorModel(in, DetectionUtils::modelEncodingForPath(path), data);
        return true;
    } catch (const std::exception& e) {
        error = path + ": " + e.what();
    } catch (...) {
        error = path + ": the model cannot be read";
    }
    return false;
}

} // namespace VexluneModels
