// Reading a detector model tree ("detector") from either encoding, followed
// by the model checks. Any failure leaves as an exception; the target is then
// partly filled and must not be used.
#pragma once

#include <cstddef>
#include <cstdint>
#include <istream>
#include <string>

namespace DetectionUtils {

class DetectorData;

enum class ModelEncoding { kPortableBinary, kXml };

// kXml for a file name whose extension is exactly ".xml", else kPortableBinary.
ModelEncoding modelEncodingForPath(const std::string& path);

// Reads the tree from the stream (opened in binary mode) into a fresh target
// and checks it with validateDetectorData. An XML model is read whole first:
// a closing tag longer than any element name refuses it before the archive
// compares tags.
void readDetectorModel(std::istream& in, ModelEncoding encoding, DetectorData& target);

// The same over the bytes of a model file in memory.
void readDetectorModel(const uint8_t* data, size_t size, ModelEncoding encoding, DetectorData& target);

} // namespace DetectionUtils
