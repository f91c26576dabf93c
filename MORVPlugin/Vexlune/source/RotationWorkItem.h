// One rotation angle of a single-image request: the loader that prepares the
// request's image at that angle and how its faces are treated. Copied by
// value; copies share the loader.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "MORVPlugin/Vexlune/source/ImageLoader.h"
#include "MORVPlugin/Vexlune/source/VexluneProgressContext.h"
#include "detection/detector/FaceDetectorBase.h"

namespace MORV {

struct RotationWorkItem {
    int32_t imageId = -1;                        // -1 until the item is run
    std::atomic<int32_t>* imageCounter = nullptr; // the process-wide image counter
    std::shared_ptr<ImageLoader> loader;
    float angle = 0.0f;                           // radians
    bool filterFalsePositives = false;
    bool stopOnFirstHit = false;
    VexluneProgressContext* progressContext = nullptr;
    FaceProgressFunction progress;                // PollAbort of the context
};

} // namespace MORV
