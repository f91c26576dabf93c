// The marker segments at the head of a JPEG file, before its image data.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

namespace VexluneHostTool {

// What a segment holds: its marker (the byte after 0xFF) and its content
// (after the 16-bit length), wholly inside the file's bytes.
using JpegSegmentVisit = std::function<bool(uint8_t marker, const uint8_t* content, size_t size)>;

// Calls visit for each segment from the start of the file up to the image
// data (start of scan), in file order, until visit answers true; every
// length is checked against the bytes, and the walk ends at the first
// damaged segment. False for bytes that do not start as a JPEG.
bool VisitJpegSegments(const uint8_t* bytes, size_t size, const JpegSegmentVisit& visit);

} // namespace VexluneHostTool
