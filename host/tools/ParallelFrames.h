// The frames of a video through several faces plug-in objects at once, each
// on a host thread of its own. The frames go out in runs of runLength
// consecutive frames, a whole run to one object, so that every object sees
// the skip pattern one object would see alone ("SkipFrames" k: runs of k + 1,
// the first frame of each analysed). What the objects answer is handed back
// in frame order on the calling thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "host/tools/FacesPlugin.h"
#include "host/tools/FrameSource.h"

namespace VexluneHostTool {

// What one frame gave: the faces feature's blob (when it answered one),
// whether its search failed in the module, and the frame's colour histogram.
struct FrameOutcome {
    bool failed = false;
    bool hasFaces = false;
    std::vector<uint8_t> faces;
    std::vector<float> histogram;
};

using FrameAnalysis = std::function<FrameOutcome(FacesPlugin& object, int64_t frame, const std::vector<uint8_t>& bgra)>;
using FrameCommit = std::function<void(int64_t frame, FrameOutcome&& outcome)>;

// Runs every frame of source through analyse on the objects' threads and
// commit, in frame order, on this one. At most kFramesPerObject frames per
// object wait or are being analysed at any time, and the analysed ones wait
// for their commit no further than kCommitWindow frames per object ahead.
// Answers the frame count. A failure of the source or of an analysis stops
// the threads (the frames not yet begun are dropped) and is rethrown here.
// Where a process limit lets fewer threads start than there are objects, the
// objects whose threads started do the work; where none starts, this thread
// runs every frame through the first object.
// While the source has no frame ready, the frames analysed are committed
// every kCommitPause.
constexpr size_t kFramesPerObject = 2;
constexpr int64_t kCommitWindow = 64;
constexpr std::chrono::milliseconds kCommitPause{50};

int64_t RunFramesInParallel(FrameSource& source, std::vector<std::unique_ptr<FacesPlugin>>& objects,
                            int64_t runLength, const FrameAnalysis& analyse, const FrameCommit& commit);

} // namespace VexluneHostTool
