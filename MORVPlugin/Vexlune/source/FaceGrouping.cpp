#include "MORVPlugin/Vexlune/source/FaceGrouping.h"

#include <cstring>
#include <stdexcept>

#include "MORVFoundation/private/Debug.h"
#include "MORVFoundation/public/MorvError.h"
#include "MORVPlugin/Vexlune/source/FaceGroupingInput.h"
#include "MORVPlugin/Vexlune/source/FaceGroupingLog.h"
#include "MORVPlugin/Vexlune/source/FacePathOutput.h"
#include "MORVPlugin/Vexlune/source/FaceTrackLinking.h"
#include "MORVPlugin/Vexlune/source/FeatureIds.h"
#include "MORVPlugin/api/source/HostServices.h"
#include "MORVPlugin/api/source/PluginHost.h"

namespace MORV {

namespace {

// Module-wide: the host receives these addresses and must not free them.
const char* sProvidedFeatures[] = {sMorvZuUidFaceGrouping};
// Both results are fetched again by these ids in DoFeatureAlgorithmRequest, and
// GetRequiredFeatures reports the length of this array as a literal 2, so the three places have to
// change together.
const char* sRequiredFeatures[] = {sMorvPimUidFaceList, sOxvPimUidSceneCuts};

// The defaults when no usable options come with the request.
const int32_t kDefaultSkipFrames = 20;
const char* const kDefaultDetectorType = "Detector2.bin";

// Ends the host's progress record when the request leaves, normally or by
// an exception.
class ProgressScope {
public:
    // A null suite is accepted and turns both ends of the scope into no-ops, which covers requests
    // without a host.
    explicit ProgressScope(HostProgressSuite* progress) : mProgress(progress)
    {
        if (mProgress != nullptr)
            ProgressBegin(mProgress);
    }
    ~ProgressScope()
    {
        if (mProgress != nullptr)
            ProgressEnd(mProgress);
    }
    // A copy would end the same progress record a second time.
    ProgressScope(const ProgressScope&) = delete;
    ProgressScope& operator=(const ProgressScope&) = delete;

private:
    HostProgressSuite* mProgress;
};

} // namespace

// The base class receives the address of the parameter template, which stays valid because the
// template is a function-local static.
FaceGroupingPlugin::FaceGroupingPlugin()
    : FeaturePlugin(&GetParameterTemplate(), GetResultTemplate(), -1)
    , mFrameRate(-1.0)
    , mResult(GetResultTemplate())
{
}

FaceGroupingPlugin::~FaceGroupingPlugin() {}

const PropertyList& FaceGroupingPlugin::GetParameterTemplate()
{
    // The trailing arguments must match the %i and %s of the format in order and type. The keys
    // are the ones ReadOptions looks up, while the defaults of a request come from
    // kDefaultSkipFrames and kDefaultDetectorType.
    static const PropertyList sParameterTemplate("%n%[SkipFrames%iDetectorType%s%]", -1, "dummy");
    return sParameterTemplate;
}

const PropertyList& FaceGroupingPlugin::GetResultTemplate()
{
    static const PropertyList sResultTemplate("faces%a%[%]");
    return sResultTemplate;
}

void FaceGroupingPlugin::GetProvidedFeatures(const char*** outFrameIds, int32_t* outFrameCount,
                                             const char*** outRequestIds, int32_t* outRequestCount)
{
    *outFrameIds = nullptr;
    *outFrameCount = 0;
    *outRequestIds = sProvidedFeatures;
    *outRequestCount = 1;
}

// The frame id pointer is left unwritten, so a caller has to go by the frame count of 0.
void FaceGroupingPlugin::GetRequiredFeatures(const char*** /*outFrameIds*/, int32_t* outFrameCount,
                                             const char*** outRequestIds, int32_t* outRequestCount)
{
    *outFrameCount = 0;
    *outRequestIds = sRequiredFeatures;
    *outRequestCount = 2;
}

int32_t FaceGroupingPlugin::SelectFrameFormat(PropertyList** formats, int32_t count)
{
    // A negative choice is passed on before it could be used as an index into formats.
    const int32_t chosen = FeaturePlugin::SelectFrameFormat(formats, count);
    if (chosen < 0)
        return chosen;
    RationalTime rate = MakeDefaultFrameRate();
    UTF8String error;
    // ReadRational accepts only a scale above 0, so the division is defined; 30000 over 1001 gives
    // about 29.97. On failure mFrameRate keeps its former value and only a note is logged.
    if (ReadRational(*formats[chosen], "framerate", rate, error) == kMorvSuccess)
        mFrameRate = static_cast<double>(rate.GetValue()) / static_cast<double>(rate.GetScale());
    else
        LogGrouping(kLogLevelNote, kLogVerbosityNote, error.c_str(), 174);
    return chosen;
}

int32_t FaceGroupingPlugin::DoFeatureAlgorithmRequest(const char* featureId, MediaDataSuite* media,
                                                      const void* parameterBytes, int32_t parameterSize,
                                                      void** outResultBytes, int32_t* outResultSize,
                                                      PluginHost* host)
{
    if (featureId == nullptr || std::strcmp(sMorvZuUidFaceGrouping, featureId) != 0)
        LogGrouping(kLogLevelError, kLogVerbosityError,
                    "ASSERT FAILED: 0 == strcmp(sMorvZuUidFaceGrouping, inFeatureUid)", 655);
    if (!MediaHasData(media, sOxvKwoUidHsvHistogram) || !MediaHasData(media, sMorvKwoUidFaces)) {
        *outResultBytes = nullptr;
        *outResultSize = 0;
        return kMorvFeaturesUnavailable;
    }
    ProgressScope progress(host != nullptr ? host->GetProgressStatusSuite(nullptr) : nullptr);

    // The stored results of the scene cuts and of the face list; a result
    // the host does not fill stays empty.
    PropertyList cutParameters;
    PropertyList sceneCuts;
    PropertyList faceListParameters;
    PropertyList faceList;
    if (host != nullptr) {
        host->GetFeatureResult(sOxvPimUidSceneCuts, cutParameters, sceneCuts);
        host->GetFeatureResult(sMorvPimUidFaceList, faceListParameters, faceList);
    }

    double duration = 0.0;
    double end = 0.0;
    ReadMediaTiming(media, duration, end);
    mFrameRate = 1.0 / duration;

    const CutMap cuts = ReadCutMap(sceneCuts, mFrameRate, end, duration);
    std::vector<FrameFace> faces = ReadFaces(faceList, mFrameRate);

    // The options the faces feature ran with, else the request's own.
    int32_t skipFrames = kDefaultSkipFrames;
    UTF8String detectorType(kDefaultDetectorType);
    if (parameterBytes != nullptr && parameterSize != 0) {
        PropertyList faceParameters;
        if (host != nullptr && host->GetFeatureParameters(sMorvKwoUidFaces, faceParameters) == kMorvSuccess) {
            ReadGroupingOptions(faceParameters, skipFrames, detectorType);
        } else {
            const PropertyList requestParameters(parameterBytes, parameterSize);
            ReadGroupingOptions(requestParameters, skipFrames, detectorType);
        }
    }
    if (detectorType.IsEmpty())
        throw std::runtime_error(std::string(kGroupingRequestPrefix) + "empty \"DetectorType\"");
    const int32_t detectorIndex = DetectorIndexOf(detectorType.c_str());

    LinkNextFaces(faces, cuts, skipFrames, detectorIndex);
    ExtendPaths(faces, cuts, skipFrames);

    FacePathList paths;
    BuildFacePaths(paths, faces);
    WriteFacePaths(mResult, paths);
    *outResultBytes = const_cast<void*>(mResult.GetData());
    *outResultSize = mResult.GetDataUsed();
    return kMorvSuccess;
}

} // namespace MORV
