// The faces feature: the options and detector of a run of frames, and the
// faces of every analysed frame as a blob for the host.
#include <atomic>
#include <cstring>
#include <string>

#include "MORVFoundation/private/Debug.h"
#include "MORVFoundation/public/ImageBGRA32.h"
#include "MORVFoundation/public/MorvError.h"
#include "MORVFoundation/public/PropertyPointer.h"
#include "MORVFoundation/public/RationalTime.h"
#include "MORVPlugin/Vexlune/source/FaultInjection.h"
#include "MORVPlugin/Vexlune/source/FeatureIds.h"
#include "MORVPlugin/Vexlune/source/ImageLoader.h"
#include "MORVPlugin/Vexlune/source/ScopedFaceRecords.h"
#include "MORVPlugin/Vexlune/source/Vexlune.h"
#include "MORVThreading/ThreadPoolManagement.h"
#include "detection/detector/FaceDetector.h"
#include "detection/detector/FaceRecordArray.h"

namespace MORV {

namespace {

// The image index of every analysed frame, shared by all plug-in objects of
// the process (which the host may drive on different threads).
std::atomic<int32_t> sFrameImageCounter{0};

// The options of the faces feature from one of its parameter lists; entries
// that are absent keep the values passed in.
void ReadFrameOptions(const PropertyList& params, int32_t& skipFrames, UTF8String& detectorType, bool& cacheData,
                      bool& singleThreaded)
{
    const PropertyPointer skip = params["SkipFrames"];
    int32_t value = 0;
    if (skip.IsValid() && skip.IsSInt32() && skip.GetSInt32(value))
        skipFrames = value;

    const PropertyPointer type = params["DetectorType"];
    if (type.IsValid()) {
        const char* text = type.IsString() ? type.GetString() : nullptr;
        detectorType = text != nullptr ? text : "";
    } else {
        detectorType = kDefaultFacesDetector;
    }

    const PropertyPointer cache = params["CacheDetectorData"];
    if (cache.IsValid())
        cacheData = cache.AsBool();

    const PropertyPointer single = params["SingleThreaded"];
    if (single.IsValid())
        singleThreaded = single.AsBool();
}

void LogNote(const std::string& text)
{
    MORV_LOG_NOTE(kModuleLogName, "%s", text.c_str());
}

} // namespace

int32_t VexlunePlugin::BeginFrameProcessing(const char** featureIds, int32_t count, PropertyList** params)
{
    mFrameCounter = -1;
    mDetectorType = "";
    mSkipFrames = kDefaultFacesSkipFrames;
    mFrameSingleThreaded = false;
    bool cacheData = true;
    // A set-up that makes no detector leaves none from an earlier one.
    mFrameDetector.reset();
    if (params == nullptr)
        return kMorvSuccess;

    // A later list of the faces feature overrides an earlier one.
    for (int32_t i = 0; featureIds != nullptr && i < count; ++i) {
        if (featureIds[i] == nullptr || params[i] == nullptr || std::strcmp(featureIds[i], sMorvKwoUidFaces) != 0)
            continue;
        ReadFrameOptions(*params[i], mSkipFrames, mDetectorType, cacheData, mFrameSingleThreaded);
    }

    const MorvError made = mProvider.GetDetector(sMorvKwoUidFaces, mFrameDetector, mDetectorType, cacheData, 0);
    if (made != kMorvSuccess) {
        MORV_LOG_ERROR(kModuleLogName, "Failed loading face detector.");
        return made;
    }
    LogNote("##### FD List START #####");
    LogNote("...FD Number: " + std::to_string(mSkipFrames));
    LogNote(std::string("...FD Type: ") + mDetectorType.c_str());
    LogNote("##### FD List END #####");
    return kMorvSuccess;
}

void VexlunePlugin::EndFrameProcessing()
{
    mFrameDetector.reset();
}

void VexlunePlugin::ProcessFrame(const RationalTime& frameTime, intptr_t /*word2*/, const void* const* frameData,
                                 const RationalTime& /*secondTime*/, intptr_t /*word5*/, intptr_t /*word6*/,
                                 void** outData, int32_t* outSizes)
{
    PerFrameFaces frame;
    frame.time = frameTime;

    ++mFrameCounter;
    const bool analysed = mFrameCounter > mSkipFrames || mFrameCounter == 0;
    if (!analysed) {
        // The host sees no result for this frame: size 0 over a record of
        // the time and no faces.
        const bool written = WriteFrameFaces(frame, mFrameBlob) == kMorvSuccess;
        if (outData != nullptr)
            outData[0] = written ? mFrameBlob.GetData() : nullptr;
        if (outSizes != nullptr)
            outSizes[0] = 0;
        return;
    }
    mFrameCounter = 0;

    if (!DetectFrameFaces(frameData, frame) || WriteFrameFaces(frame, mFrameBlob) != kMorvSuccess) {
        // The frame's result is lost; the blob of the last frame stays.
        MORV_LOG_ERROR(kModuleLogName, "Failed face detection.");
        return;
    }
    if (outData != nullptr)
        outData[0] = mFrameBlob.GetData();
    if (outSizes != nullptr)
        outSizes[0] = mFrameBlob.GetSize();
}

bool VexlunePlugin::DetectFrameFaces(const void* const* frameData, PerFrameFaces& frame)
{
    if (!mFrameDetector || frameData == nullptr || frameData[0] == nullptr ||
        FrameSearchFaultInjected(frame.time.ToSeconds()))
        return false;
    // The host's frame: rows of the chosen format, the picture's top row
    // last in memory. The loader only reads it.
    ImageBGRA32 image;
    if (!image.Attach(const_cast<void*>(frameData[0]), mFrameWidth, mFrameHeight, true))
        return false;
    ImageLoader loader(&image, false, false, 0, 0, false);
    const int32_t imageIndex = ++sFrameImageCounter;

    ScopedFaceRecords found;
    const MORVThreading::SerialOnThisThread serial(mFrameSingleThreaded);
    const int32_t answer = mFrameDetector->detect(imageIndex, loader.LoaderFunction(0.0), &found.records);
    if (answer != DetectorAPI::kDetectDone || loader.GetError() != 0)
        return false;
    if (found.records.size() > static_cast<size_t>(kFrameBlobMaxFaces))
        return false;
    frame.faces.reserve(found.records.size());
    for (const FaceRecord& record : found.records) {
        FaceRect face;
        face.blx = record.x;
        face.bly = record.y;
        face.trx = record.x + record.width;
        face.try_ = record.y + record.height;
        face.angle = record.angle;
        face.confidence = record.confidence;
        face.detectorID = record.detectorID;
        frame.faces.push_back(face);
    }
    return true;
}

} // namespace MORV
