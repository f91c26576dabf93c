// The EXIF Orientation of a JPEG (how the stored pixels are turned or
// mirrored to show the picture as taken) and the turn itself.
#pragma once

#include <cstddef>
#include <cstdint>

#include "MORVFoundation/public/ImageBGRA32.h"

namespace VexluneHostTool {

// The Orientation (1 to 8) of the JPEG's first EXIF segment (APP1 "Exif"),
// read within the bytes given: every offset and count is checked. Answers 1
// for a file that is no JPEG, has no EXIF segment or Orientation, and for a
// damaged segment or a value outside 1 to 8.
int32_t ExifOrientation(const uint8_t* bytes, size_t size);

// The width and height of the picture as shown: swapped for 5 to 8.
bool SwapsSides(int32_t orientation);

// stored turned and mirrored as orientation says, into shown (made anew,
// picture rows from the top). Orientation 1 gives a copy. False when the
// memory for shown cannot be had.
bool ShowOriented(const MORV::ImageBGRA32& stored, int32_t orientation, MORV::ImageBGRA32& shown);

} // namespace VexluneHostTool
