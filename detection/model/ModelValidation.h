// The checks a model must pass before a detector is made from it: every
// number that a later step would use as a size, a count, an index or a loop
// bound is bounded, so that no later read, allocation or loop depends on an
// unchecked value from the file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>

#include "detection/base/Geometry.h"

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
// Compiled records (features times scales) a classifier may hold: each is
// 88 bytes, so a classifier compiles to at most 70 MB, however few bytes its
// file takes (a 466 KB file can describe 10,000 features over 1,000 scales:
// 10 million records). The shipped models compile at most 718,830 (14,670
// features over 49 scales, the frontal cascade of Detector1 and Detector2).
constexpr int64_t kMaxCompiledRecords = 800000;
// Largest window at any scale, in pixels.
constexpr double kMaxScaledWindow = 1073741824.0;
// Largest magnitude of the refinement's context margin.
constexpr int kMaxRotContext = 512;
// Most pixels of a refinement patch, (window + 2 x context) on each side:
// each grid point in flight holds one patch with its integral tables (about
// 16 bytes a pixel, 16 MB at this bound), one per pool thread at most. The
// shipped models' patches have 30 x 30 and 34 x 34 pixels.
constexpr int64_t kMaxRefinementPatchPixels = 1048576;

// The checks the reader makes before it allocates from a value.
void checkWindowSize(const IntPoint& size, const char* what);
void checkScaleDomainSettings(uint32_t numScales, double scaleStep);
void checkFeatureCount(std::size_t features, std::size_t scales);

// Throws ModelValidationError naming the first rule broken.
void validateDetectorData(const DetectorData& data);

} // namespace DetectionUtils
