// The checks a model must pass before a detector is made from it: every
// number that a later step would use as a size, a count, an index or a loop
// bound is bounded, so that no later read, allocation or loop depends on an
// unchecked value from the file.
#pragma once

#include <stdexcept>
#include <string>

namespace DetectionUtils {

class DetectorData;

class ModelValidationError : public std::runtime_error {
public:
    explicit ModelValidationError(const std::string& what) : std::runtime_error(what) {}
};

constexpr int kMaxModelWindow = 4096;
constexpr int kMaxModelScales = 1000;
constexpr int kMaxModelFeatures = 100000;
constexpr int kMaxAnalyzerSteps = 100;

// Throws ModelValidationError naming the first rule broken.
void validateDetectorData(const DetectorData& data);

} // namespace DetectionUtils
