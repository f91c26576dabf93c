// Writes a detector model tree in either encoding, for the model compiler and
// the tests. The module itself only reads.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>

#include "detection/model/ModelReader.h"

namespace DetectionUtils {

class DetectorData;

struct ModelWriteOptions {
    // Library version of the archive header (the portable archive writes its
    // bookkeeping with the widths of this version; XML always writes Boost's
    // own).
    unsigned libraryVersion = 10;
    // Class version of the classifier elements (0 to 5).
    unsigned classifierVersion = 5;
    // Version 5 only: store the compiled records instead of the descriptions.
    bool precomputedFeatures = false;
    // Stored "numClassifiers"; -1 means 1 or 2 by whether classifiers[1]
    // exists. The second classifier is written when the number is above 1.
    int64_t numClassifiers = -1;
};

// Writes the tree of data: the main classifier and, when present, the second
// (never the mirrored third). Classifiers are written from featureParams
// unless precomputedFeatures is set.
void writeDetectorModel(std::ostream& out, ModelEncoding encoding, const DetectorData& data,
                        const ModelWriteOptions& options = ModelWriteOptions());

// Same, to a file; the encoding follows the file name (".xml" or binary).
void writeDetectorModelFile(const std::string& path, const DetectorData& data,
                            const ModelWriteOptions& options = ModelWriteOptions());

} // namespace DetectionUtils
