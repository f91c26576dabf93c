// The row context of one classifier at one scale of the image search.
#pragma once

#include <cstdint>
#include <functional>

#include <boost/shared_ptr.hpp>

#include "detection/base/DetectorID.h"
#include "detection/base/Geometry.h"
#include "detection/cascade/CScale.h"
#include "detection/cascade/CompiledClassifierData.h"
#include "detection/cascade/VqRestrictedBounds.h"
#include "detection/image/VqIntegralImage.h"

namespace DetectionUtils {

// Receives the hits of a scale, on the thread that runs the search.
using HitFunction =
    std::function<void(float confidence, const VqRestrictedBounds& bounds, DetectorAPI::DetectorID detectorId)>;

struct SearchContext {
    CScale scale;
    VqIntegralImagePtr integralImage;
    IntPoint step{0, 0};              // only x is read by the row evaluator
    float acceptCap = 0.0f;
    HitFunction hitFunction;
    DetectorAPI::DetectorID detectorId = static_cast<DetectorAPI::DetectorID>(-1);
    boost::shared_ptr<CompiledClassifierData> compiled;
};

} // namespace DetectionUtils
