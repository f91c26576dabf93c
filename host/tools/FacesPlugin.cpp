/*
 * Brings one faces object to the point where it takes frames: it is made, given a fixed BGRA size
 * and rate, then started with the options. A step that fails throws, so a finished object is
 * always running and the destructor can end the run without a check.
 */
#include "host/tools/FacesPlugin.h"

#include <algorithm>

#include "MORVFoundation/private/SystemInfo.h"

#include "host/tools/FeatureIds.h"
#include "host/tools/ToolFailure.h"

namespace VexluneHostTool {

MORV::PropertyList FaceFrameOptions(int32_t skipFrames, const std::string& detector)
{
    MORV::PropertyList options;
    options.AddSInt32("SkipFrames", skipFrames);
    // AddKey names the value that the next Add call writes, so the two calls must stay together.
    options.AddKey("DetectorType");
    options.AddString(detector.c_str());
    options.AddKey("CacheDetectorData");
    options.AddBool(true);
    return options;
}

size_t Processors()
{
    // The lower bound also keeps a negative count from becoming a huge size_t.
    return static_cast<size_t>(std::max<int32_t>(1, MORV::GetCPUCount()));
}

FacesPlugin::FacesPlugin(const LoadedModule& module, int32_t width, int32_t height, int64_t rateNumerator,
                         int64_t rateDenominator, int32_t skipFrames, const std::string& detector,
                         bool singleThreaded)
    : mObject(module.Exports(), kFaces)
{
    if (!mObject.IsValid())
        throw Failure(kExitModule,
                      "the module has no faces feature (answer " + std::to_string(mObject.CreateAnswer()) + ")");
    MORV::PropertyList format;
    format.AddSInt32(kBGRAFormat, 1);
    format.AddSInt32("width", width);
    format.AddSInt32("height", height);
    // The rate travels as a fraction, so 30000 / 1001 needs no rounding.
    format.BeginNode("framerate");
    format.BeginNode("rate");
    format.AddKey("Nom");
    format.AddSInt64(&rateNumerator);
    format.AddKey("Denom");
    format.AddSInt64(&rateDenominator);
    format.EndNode();
    format.EndNode();
    if (mObject.SelectFrameFormat({&format}) != 0)
        throw Failure(kExitModule, "the faces feature takes no BGRA frames of " + std::to_string(width) + " x " +
                                       std::to_string(height) + ModuleLogText());
    MORV::PropertyList options = FaceFrameOptions(skipFrames, detector);
    // Threading concerns this run alone, so the key is added here and stays out of the list that
    // FaceFrameOptions builds for other users.
    if (singleThreaded) {
        options.AddKey("SingleThreaded");
        options.AddBool(true);
    }
    if (mObject.BeginFrameProcessing({kFaces}, {&options}) != 0)
        throw Failure(kExitModule, "the faces feature could not start with detector " + detector + ModuleLogText());
}

FacesPlugin::~FacesPlugin()
{
    // This body runs before mObject is destroyed, so the run ends while the plug-in object still
    // exists.
    mObject.EndFrameProcessing();
}

} // namespace VexluneHostTool
