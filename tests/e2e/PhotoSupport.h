// The test photographs as the end-to-end tests hand them to the module: file
// bytes, decoded BGRA frames, and their labelled face boxes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/FaceBox.h"

namespace e2e {

using TestSupport::Box;
using TestSupport::Overlap;

// A decoded photograph as BGRA rows, the top of the picture last in memory
// (the host's frame layout).
struct Frame {
    int32_t width = 0;
    int32_t height = 0;
    std::vector<uint8_t> pixels;
};

// The bytes of a file of the test data; empty when it cannot be read.
std::vector<uint8_t> PhotoBytes(const std::string& name);
// Decoded with the module's codecs; fails the test when it cannot be read.
Frame LoadFrame(const std::string& name);
// The labelled faces of a photograph (faces.txt of the test data).
std::vector<Box> LabelledFaces(const std::string& name);
// The best overlap of the box with any of the boxes.
double BestOverlap(const Box& box, const std::vector<Box>& boxes);

} // namespace e2e
