// A video through the module: the per-frame faces of every frame, then the
// face list and the face tracks within the shots that the host's histogram
// cut detector finds.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

#include "host/tools/FrameSource.h"
#include "host/tools/LoadedModule.h"
#include "host/tools/ToolOptions.h"

namespace VexluneHostTool {

// The record of the video; "truncated" holds the reason when the stream
// ended inside a frame, "damaged" the frames left out, "failedFrames" those
// whose search failed in the module. Throws a Failure for a video without a
// complete frame (3) or a failing feature (4).
nlohmann::ordered_json SearchVideo(const LoadedModule& module, const ToolOptions& options, FrameSource& source,
                                   const std::string& name);

} // namespace VexluneHostTool
