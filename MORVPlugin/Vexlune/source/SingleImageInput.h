// The image of a single-image request: an encoded file, or raw BGRA pixels
// by value or by address.
#pragma once

#include <cstdint>

#include "MORVFoundation/public/MorvError.h"

namespace MORV {

class ImageBGRA32;
class PropertyList;

// The encoded image of a single-image request ("ImageData"): 2 without a
// binary entry, 21 for data of no known format, else the decoder's answer.
MorvError ReadEncodedImage(const PropertyList& params, ImageBGRA32& image);
// The raw BGRA pixels of a single-image request: the address in
// "ImageDataPtr" (a binary of pointer size), or the bytes of "ImageData"
// when they are exactly "Width" x "Height" x 4; both sizes at least 1.
// Otherwise pixels null, size -1, width and height 0 and the answer 2.
MorvError ReadRawImage(const PropertyList& params, const void*& pixels, int32_t& size, int32_t& width,
                       int32_t& height);

} // namespace MORV
