#include "MORVPlugin/Vexlune/source/Vexlune.h"

#include <cstring>

#include "MORVFoundation/private/Debug.h"
#include "MORVFoundation/public/MorvError.h"
#include "MORVFoundation/public/PropertyPointer.h"
#include "MORVFoundation/public/RationalTime.h"
#include "MORVPlugin/Vexlune/source/FeatureIds.h"
#include "MORVPlugin/api/source/HostServices.h"
#include "MORVPlugin/api/source/PluginHost.h"

namespace MORV {

namespace {

const int32_t kDefaultSkipFrames = 20;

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

int32_t VexlunePlugin::BeginFrameProcessing(const char** /*featureIds*/, int32_t /*count*/, PropertyList** params)
{
    mFrameCounter = -1;
    mDetectorType = "";
    mSkipFrames = kDefaultSkipFrames;
    if (params == nullptr)
        return kMorvSuccess;
    // The options and the detector of the per-frame road are read and made
    // here once the face detector provider is connected; until then no
    // detector can be had.
    MORV_LOG_ERROR("MORVBuild", "Failed loading face detector.");
    return kMorvFailure;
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

void VexlunePlugin::ProcessFrame(const RationalTime& /*frameTime*/, intptr_t /*word2*/,
                                 const void* const* /*frameData*/, const RationalTime& /*secondTime*/,
                                 intptr_t /*word5*/, intptr_t /*word6*/, void** /*outData*/, int32_t* /*outSizes*/)
{
    // The per-frame detection road (frame counting, detection, the face blob)
    // is connected with the face detector provider; until then the result
    // slots are left untouched, as after a failed detection.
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
        // The face list of the stored per-frame blobs is built here.
    }
    // The single-image request (lite id) is served here.
    *outResultBytes = nullptr;
    *outResultSize = 0;
    return kMorvFeaturesUnavailable;
}

} // namespace MORV
