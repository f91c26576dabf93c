// One plug-in object of the faces feature on the per-frame road: BGRA frames
// of one size and rate chosen, the run started with the tool's options, and
// ended when the object goes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "MORVFoundation/public/PropertyList.h"
#include "MORVFoundation/public/RationalTime.h"
#include "host/source/HostPlugin.h"
#include "host/tools/LoadedModule.h"

namespace VexluneHostTool {

// The faces feature's options that the face list and the grouping read back
// from the store: "SkipFrames", "DetectorType" and the cached detector data.
MORV::PropertyList FaceFrameOptions(int32_t skipFrames, const std::string& detector);

// The processors this process may run on (its affinity set), at least 1.
size_t Processors();

class FacesPlugin {
public:
    // Throws a Failure (4) when the object cannot be made, takes no BGRA
    // frames of that size or cannot start with the options. singleThreaded
    // asks the module to search each frame on the thread that hands it over
    // (for objects driven side by side), else over the module's pool too.
    FacesPlugin(const LoadedModule& module, int32_t width, int32_t height, int64_t rateNumerator,
                int64_t rateDenominator, int32_t skipFrames, const std::string& detector, bool singleThreaded);
    ~FacesPlugin(); // ends the frame processing
    FacesPlugin(const FacesPlugin&) = delete;
    FacesPlugin& operator=(const FacesPlugin&) = delete;

    // One frame (BGRA rows, the top of the picture last in memory); the
    // result stays valid until the next call. ProcessFrame answers nothing:
    // a search that fails writes neither output, so both are preset to a
    // sentinel first and failed says whether it is still there (the result
    // is then empty). A skipped frame answers size 0, an analysed one its blob.
    VexluneHost::FrameResult Process(const MORV::RationalTime& time, const void* pixels, bool& failed)
    {
        static char sentinel; // never the address of a blob
        const VexluneHost::FrameResult r = mObject.ProcessFrame(time, pixels, {&sentinel, kSentinelSize});
        failed = r.data == &sentinel && r.size == kSentinelSize;
        return failed ? VexluneHost::FrameResult() : r;
    }

private:
    static constexpr int32_t kSentinelSize = -1; // never the size of a blob
    VexluneHost::HostPlugin mObject;
};

} // namespace VexluneHostTool
