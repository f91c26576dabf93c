/*
 * Wraps the throwing model reader and writer so that callers get a bool and a message instead of
 * an exception. Both functions pass their work as a lambda to one helper, which holds the only
 * exception handling.
 */
#include "models/writers/ModelFile.h"

#include <exception>
#include <fstream>

#include "detection/model/ModelReader.h"
#include "models/writers/ModelWriter.h"

namespace VexluneModels {

namespace {

// Runs the step; an exception becomes a message naming the file.
template <class Step>
bool reported(const std::string& path, std::string& error, const char* failure, Step&& step)
{
    try {
        step();
        return true;
    } catch (const std::exception& e) {
        error = path + ": " + e.what();
    } catch (...) {
        // What was thrown is no std::exception and has no text to quote, so the caller's fixed
        // wording stands in.
        error = path + ": " + failure;
    }
    return false;
}

} // namespace

bool readModelFile(const std::string& path, DetectionUtils::DetectorData& data, std::string& error)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = path + ": cannot be read";
        return false;
    }
    // The encoding is chosen from the path, not from the content of the stream.
    return reported(path, error, "the model cannot be read", [&] {
        DetectionUtils::readDetectorModel(in, DetectionUtils::modelEncodingForPath(path), data);
    });
}

bool writeModelFile(const std::string& path, const DetectionUtils::DetectorData& data, std::string& error)
{
    return reported(path, error, "cannot be written", [&] { DetectionUtils::writeDetectorModelFile(path, data); });
}

} // namespace VexluneModels
