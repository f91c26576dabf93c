/*
 * Names the features the plug-in offers and routes each request to the code that answers it. A
 * face list is built from the per-frame blobs stored with the medium, while a single image goes to
 * DetectInImage. Both roads leave their answer in mResult and hand out a pointer into it, so the
 * next request that clears or fills that list also changes what the earlier pointer shows.
 */
#include "MORVPlugin/Vexlune/source/Vexlune.h"

#include <cstring>

#include "MORVFoundation/public/MorvError.h"
#include "MORVPlugin/Vexlune/source/FeatureIds.h"
#include "MORVPlugin/api/source/HostServices.h"

namespace MORV {

namespace {

// Module-wide: the host receives these addresses and must not free them.
const char* sFrameFeatures[] = {sMorvKwoUidFaces};
const char* sRequestFeatures[] = {sMorvPimUidFaceList, sMorvZuUidLite};

} // namespace

VexlunePlugin::VexlunePlugin()
    : FeaturePlugin(nullptr, GetResultTemplate(), 0)
    , mFrameCounter(-1)
    , mSkipFrames(kDefaultFacesSkipFrames)
    , mDetectorType("")
{
}

VexlunePlugin::~VexlunePlugin() {}

const PropertyList& VexlunePlugin::GetResultTemplate()
{
    // Built on the first call and kept until the process ends, so the constructor can pass the
    // reference to the base class before the object's own members exist.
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

int32_t VexlunePlugin::DoFeatureAlgorithmRequest(const char* featureId, MediaDataSuite* media,
                                                 const void* parameterBytes, int32_t parameterSize,
                                                 void** outResultBytes, int32_t* outResultSize, PluginHost* host)
{
    const bool faceList = featureId != nullptr && std::strcmp(featureId, sMorvPimUidFaceList) == 0;
    // Without stored faces a face list request falls through to the unavailable answer at the end,
    // and mResult keeps its former content.
    if (faceList && MediaHasData(media, sMorvKwoUidFaces)) {
        BuildFaceList(media);
        *outResultBytes = const_cast<void*>(mResult.GetData());
        *outResultSize = mResult.GetDataUsed();
        return kMorvSuccess;
    }
    if (featureId != nullptr && std::strcmp(featureId, sMorvZuUidLite) == 0)
        return DetectInImage(parameterBytes, parameterSize, outResultBytes, outResultSize, host);
    *outResultBytes = nullptr;
    *outResultSize = 0;
    return kMorvFeaturesUnavailable;
}

} // namespace MORV
