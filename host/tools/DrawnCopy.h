// The drawn copy of a still (--draw): the picture with its faces outlined,
// written as BMP or JPEG without ever harming what the path names before the
// copy is complete.
#pragma once

#include <string>
#include <vector>

#include "MORVFoundation/public/ImageBGRA32.h"
#include "host/tools/FaceBox.h"

namespace VexluneHostTool {

// Outlines the boxes in the picture, encodes it (BMP for a .bmp path, else
// JPEG) and writes it to a new file in the path's folder, which then takes
// the path's place by rename: a failure leaves an existing file as it was.
// A path that names a link, a folder, a FIFO or a device is refused (never
// opened, so never waited on). Throws a Failure (exit code 5) with the reason.
void WriteDrawnCopy(MORV::ImageBGRA32& picture, const std::vector<FaceBox>& boxes, const std::string& path);

} // namespace VexluneHostTool
