// A face thumbnail handed to the false-positive filter in the form it reads
// (turned upright, red, green, blue). Uses BGRA images and the filter's
// interface.
#pragma once

#include "MORVFoundation/public/ImageBGRA32.h"
#include "MORVPlugin/Vexlune/source/IFaceFilter.h"

namespace VexluneUtils {

// The filter's verdict on the thumbnail (turned upright, as red, green,
// blue); the filter writes its score through score (ignored when null).
bool ApplyFaceFilter(const MORV::ImageBGRA32& thumbnail, const MORV::IFaceFilter<>& filter, double confidence,
                     double* score);

} // namespace VexluneUtils
