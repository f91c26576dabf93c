// The process-wide cache of read models, keyed by the model file's stem
// (Boost.Filesystem v3 rules: the stem of a file named ".bin" is empty).
// Each detector is built from a deep copy of the cached model; the cached
// instance is never searched with.
//
// The cache has no lock of its own: it is made, searched, filled and released
// only under the process-wide detector mutex.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include <boost/filesystem/path.hpp>
#include <boost/shared_ptr.hpp>

#include "detection/search/CObjectDetector.h"

namespace DetectionUtils {

class DetectorData;

class DetectorCache {
public:
    using Map = std::map<boost::filesystem::path, boost::shared_ptr<DetectorData>>;
    Map models;
};

// The bytes of a model file (UTF-8 path), read as a regular file only (a
// FIFO, a device or a folder is refused without waiting) and at most
// kMaxModelFileBytes long. Throws std::ios_base::failure when the file
// cannot be read or is longer; std::bad_alloc without memory.
constexpr int64_t kMaxModelFileBytes = int64_t(64) << 20;
void readModelFile(const std::string& path, std::vector<uint8_t>& bytes);

// Thrown by getDetector given no file bytes when it has to read the model:
// the caller reads the file (without holding the detector mutex) and asks
// again with its bytes.
struct ModelBytesNeeded {};

// A new detector from the model at path (UTF-16), read or reused from the
// process-wide cache, its classifiers given the response modifier as their
// factor. Empty for a path whose file stem is empty. The model is parsed from
// fileBytes (the file's bytes as readModelFile read them); without them
// ModelBytesNeeded is thrown when the cache cannot serve the request. Read
// failures throw, leaving nothing cached for the path.
CObjectDetectorPtr getDetector(const std::u16string& path, bool reuseLoadedModel, float responseModifier,
                               const std::vector<uint8_t>* fileBytes);

// Same over a given cache and a UTF-8 path (reading the file itself when
// fileBytes is null).
CObjectDetectorPtr loadDetector(DetectorCache& cache, const std::string& path, bool reuseLoadedModel,
                                float responseModifier, const std::vector<uint8_t>* fileBytes = nullptr);

// A deep copy: own sampling function and classifier copies (which share the
// compiled features), the hit analyzer enabled, no expression analyzer.
boost::shared_ptr<DetectorData> cloneDetectorData(const DetectorData& src);

// Empties the process-wide cache and drops it.
void releaseDetectorCache();

// Whether the process-wide cache exists, and how many models it holds.
bool detectorCacheExists();
size_t detectorCacheSize();

} // namespace DetectionUtils
