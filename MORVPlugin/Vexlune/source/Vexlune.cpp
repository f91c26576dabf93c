#include "MORVPlugin/Vexlune/source/Vexlune.h"

#include <atomic>
#include <cstring>
#include <string>

#include "MORVFoundation/private/DataCache.h"
#include "MORVFoundation/private/Debug.h"
#include "MORVFoundation/public/ImageBGRA32.h"
#include "MORVFoundation/public/MorvError.h"
#include "MORVFoundation/public/PropertyPointer.h"
#include "MORVFoundation/public/RationalTime.h"
#include "MORVPlugin/Vexlune/source/FeatureIds.h"
#include "MORVPlugin/Vexlune/source/ImageLoader.h"
#include "MORVPlugin/api/source/HostServices.h"
#include "MORVPlugin/api/source/PluginHost.h"
#include "detection/FaceDetector.h"
#include "detection/FaceRecordArray.h"

namespace MORV {

namespace {

constexpr char kModule[] = "MORVBuild";
const int32_t kDefaultSkipFrames = 20;
constexpr char kDefaultDetectorType[] = "Detector1.bin";

// The image index of every analysed frame, shared by all plug-in objects of
// the process (which the host may drive on different threads).
std::atomic<int32_t> sFrameImageCounter{0};

// The face records of one detect call, freed when the call's frame is done.
struct ScopedFaceRecords {
    FaceRecordArray records;
    ~ScopedFaceRecords() { records.destroy(); }
};

// The options of the faces feature from one of its parameter lists; entries
// that are absent keep the values passed in.
void ReadFrameOptions(const PropertyList& params, int32_t& skipFrames, UTF8String& detectorType, bool& cacheData)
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
        detectorType = kDefaultDetectorType;
    }

    const PropertyPointer cache = params["CacheDetectorData"];
    if (cache.IsValid())
        cacheData = cache.AsBool();
}

void LogNote(const std::string& text)
{
    MORV_LOG_NOTE(kModule, "%s", text.c_str());
}

// Module-wide: the host receives these addresses and must not free them.
const char* sFrameFeatures[] = {sMorvKwoUidFaces};
const char* sRequestFeatures[] = {sMorvPimUidFaceList, sMorvZuUidLite};

} // namespace

VexlunePlugin::VexlunePlugin()
    : mFrameWidth(0)
    , mFrameHeight(0)
    , mFrameCounter(-1)
    , mSkipFrames(kDefaultSkipFrames)
    , mDetectorType("")
{
}

VexlunePlugin::~VexlunePlugin() {}

const PropertyList& VexlunePlugin::GetResultTemplate()
{
    static const PropertyList sResultTemplate("facerects%a%[%]");
    return sResultTemplate;
}

void VexlunePlugin::GetProvidedFeatures(const char*** outFrameIds, int32_t* outFrameCount,
                                        const char*** outRequestIds, int32_t* outRequestCount)
{
    *outFrameIds = sFrameFeatures;
    *outFrameCount = 1;
    *outRequestIds = sRequestFeatures;
    *outRequestCount = 2;
}

void VexlunePlugin::GetRequiredFeatures(const char*** /*outFrameIds*/, int32_t* outFrameCount,
                                        const char*** /*outRequestIds*/, int32_t* outRequestCount)
{
    *outFrameCount = 0;
    *outRequestCount = 0;
}

int32_t VexlunePlugin::BeginFrameProcessing(const char** featureIds, int32_t count, PropertyList** params)
{
    mFrameCounter = -1;
    mDetectorType = "";
    mSkipFrames = kDefaultSkipFrames;
    bool cacheData = true;
    // A set-up that makes no detector leaves none from an earlier one.
    mFrameDetector.reset();
    if (params == nullptr)
        return kMorvSuccess;

    // A later list of the faces feature overrides an earlier one.
    for (int32_t i = 0; featureIds != nullptr && i < count; ++i) {
        if (featureIds[i] == nullptr || params[i] == nullptr || std::strcmp(featureIds[i], sMorvKwoUidFaces) != 0)
            continue;
        ReadFrameOptions(*params[i], mSkipFrames, mDetectorType, cacheData);
    }

    const MorvError made = mProvider.GetDetector(sMorvKwoUidFaces, mFrameDetector, mDetectorType, cacheData, 0);
    if (made != kMorvSuccess) {
        MORV_LOG_ERROR(kModule, "Failed loading face detector.");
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

int32_t VexlunePlugin::SelectFrameFormat(PropertyList** formats, int32_t count)
{
    return SelectVideoFormat(formats, count);
}

int32_t VexlunePlugin::SelectVideoFormat(PropertyList** formats, int32_t count)
{
    if (count < 1 || formats == nullptr)
        return -1;
    for (int32_t i = 0; i < count; ++i) {
        PropertyList* format = formats[i];
        if (format == nullptr || !format->HasKey(kBGRAFrameFormatKey))
            continue;
        mFrameWidth = (*format)["width"].AsSInt32();
        mFrameHeight = (*format)["height"].AsSInt32();
        return i;
    }
    return -1;
}

void VexlunePlugin::GetExtraFeatureList(intptr_t* outWord, int32_t* outCount)
{
    *outWord = 0;
    *outCount = 0;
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
        MORV_LOG_ERROR(kModule, "Failed face detection.");
        return;
    }
    if (outData != nullptr)
        outData[0] = mFrameBlob.GetData();
    if (outSizes != nullptr)
        outSizes[0] = mFrameBlob.GetSize();
}

bool VexlunePlugin::DetectFrameFaces(const void* const* frameData, PerFrameFaces& frame)
{
    if (!mFrameDetector || frameData == nullptr || frameData[0] == nullptr)
        return false;
    // The host's frame: rows of the chosen format, the picture's top row
    // last in memory. The loader only reads it.
    ImageBGRA32 image;
    if (!image.Attach(const_cast<void*>(frameData[0]), mFrameWidth, mFrameHeight, true))
        return false;
    ImageLoader loader(&image, false, false, 0, 0, false);
    const int32_t imageIndex = ++sFrameImageCounter;

    ScopedFaceRecords found;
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

void VexlunePlugin::GetFeatureSignature(const char* /*featureId*/, int32_t* outParameterKind,
                                        const PropertyList** /*outParameterTemplate*/, int32_t* outResultKind,
                                        const PropertyList** outResultTemplate)
{
    *outParameterKind = kSignatureKindNone;
    *outResultKind = kSignatureKindPropertyList;
    *outResultTemplate = &GetResultTemplate();
}

int32_t VexlunePlugin::DoFeatureAlgorithmRequest(const char* featureId, MediaDataSuite* media,
                                                 const void* /*parameterBytes*/, int32_t /*parameterSize*/,
                                                 void** outResultBytes, int32_t* outResultSize, PluginHost* /*host*/)
{
    const bool faceList = featureId != nullptr && std::strcmp(featureId, sMorvPimUidFaceList) == 0;
    if (faceList && MediaHasData(media, sMorvKwoUidFaces)) {
        BuildFaceList(media);
        *outResultBytes = const_cast<void*>(mResult.GetData());
        *outResultSize = mResult.GetDataUsed();
        return kMorvSuccess;
    }
    // The single-image request (lite id) is served here.
    *outResultBytes = nullptr;
    *outResultSize = 0;
    return kMorvFeaturesUnavailable;
}

void VexlunePlugin::BuildFaceList(MediaDataSuite* media)
{
    mFrameBlob.Reset();
    mResult.Clear();
    DataCache cache;
    PerFrameFaces frame;

    int32_t handle = MediaOpenData(media, sMorvKwoUidFaces);
    int64_t position = MediaGetFirstPosition(media, &handle);
    int64_t previous = kMediaNoPosition;
    // A track whose next position repeats the current one ends the walk.
    while (position != kMediaNoPosition && position != previous) {
        if (MediaSeek(media, &position) && MediaReadItem(media, cache.GetSuite()))
            AppendFrameOfItem(cache, frame);
        previous = position;
        position = MediaGetNextPosition(media, &handle, &position);
    }
}

void VexlunePlugin::AppendFrameOfItem(const DataCache& item, PerFrameFaces& frame)
{
    // The item's bytes become the blob; an item that does not hold a whole
    // blob is skipped like one that cannot be read.
    mFrameBlob.Reset();
    if (item.GetData() == nullptr || item.GetSize() <= 0 || mFrameBlob.Append(item.GetData(), item.GetSize()) != kMorvSuccess)
        return;
    if (!ReadFrameFaces(frame, mFrameBlob))
        return;

    PropertyList rects;
    for (const FaceRect& face : frame.faces) {
        rects.BeginNode("rects");
        rects.AddSInt32("blx", face.blx);
        rects.AddSInt32("bly", face.bly);
        rects.AddSInt32("trx", face.trx);
        rects.AddSInt32("try", face.try_);
        rects.AddFloat64("angle", face.angle);
        rects.AddFloat64("confidence", face.confidence);
        rects.AddSInt32("detectorID", face.detectorID);
        rects.EndNode();
    }
    if (rects.GetDataUsed() <= 0)
        return;
    mResult.BeginNode("frame");
    mResult.AddFloat64("timecode", frame.time.ToSeconds());
    mResult.SetList("allRects", rects);
    mResult.EndNode();
}

} // namespace MORV
