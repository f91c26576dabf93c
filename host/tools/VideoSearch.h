// A video through the module: the per-frame faces of every frame, and the
// face list and the face tracks shot by shot within the shots that the
// host's histogram cut detector finds, written as the video goes.
#pragma once

#include <cstdint>
#include <string>

#include "host/tools/FrameSource.h"
#include "host/tools/LoadedModule.h"
#include "host/tools/RecordOutput.h"
#include "host/tools/ToolOptions.h"

namespace VexluneHostTool {

// What a video's record reported, for the exit code.
struct VideoOutcome {
    int64_t frames = 0;
    bool damaged = false;      // "truncated" or "damaged"
    bool failedFrames = false; // "failedFrames"
    int interrupted = 0;       // the signal named in "interrupted", or 0
    int64_t peakHeld = 0;      // the most frames whose data was held at once
};

// Writes the record of the video to output as the frames are analysed:
// "frames" as they come, "tracks" shot by shot, the counts at the end;
// "truncated" holds the reason when the stream ended inside a frame,
// "damaged" the frames left out, "failedFrames" those whose search failed in
// the module, "interrupted" the signal that stopped the reading. Throws a
// Failure for a video without a complete frame (3; no record is written) or
// a failing feature (4; a record begun is ended with "error", and the
// Failure says so).
VideoOutcome SearchVideo(const LoadedModule& module, const ToolOptions& options, FrameSource& source,
                         const std::string& name, RecordOutput& output);

} // namespace VexluneHostTool
