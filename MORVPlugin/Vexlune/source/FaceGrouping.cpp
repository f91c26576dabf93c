#include "MORVPlugin/Vexlune/source/FaceGrouping.h"

#include <cstring>

#include "MORVFoundation/private/Debug.h"
#include "MORVFoundation/public/MorvError.h"
#include "MORVFoundation/public/PropertyPointer.h"
#include "MORVPlugin/Vexlune/source/FeatureIds.h"
#include "MORVPlugin/api/source/HostServices.h"
#include "MORVPlugin/api/source/PluginHost.h"

namespace MORV {

namespace {

const char* const kGroupingSourceFile = "FaceGrouping.cpp";
const char* const kGroupingLogName = "MORVBuild";

// Module-wide: the host receives these addresses and must not free them.
const char* sProvidedFeatures[] = {sMorvZuUidFaceGrouping};
const char* sRequiredFeatures[] = {sMorvPimUidFaceList, sOxvPimUidSceneCuts};

void LogGrouping(int32_t level, int32_t verbosity, const char* text, int line)
{
    DebugLog(false, true, level, 0, verbosity, "%s", kGroupingLogName, text, kGroupingSourceFile, line);
}

bool ReadPositiveSInt64(const PropertyPointer& entry, const char* key, int64_t& out)
{
    PropertyPointer value = entry[key];
    if (!value.IsSInt64())
        return false;
    out = value.AsSInt64();
    return out > 0;
}

} // namespace

int32_t ReadRational(PropertyList& list, const char* key, RationalTime& out, UTF8String& error)
{
    PropertyPointer entry = list[key];
    if (entry.IsValid() && entry.IsContainer() && entry.GetCount() >= 1) {
        PropertyPointer first = entry[0];
        int64_t nom = 0;
        int64_t denom = 0;
        if (first.IsContainer() && ReadPositiveSInt64(first, "Nom", nom) && ReadPositiveSInt64(first, "Denom", denom)) {
            out.SetValue(nom);
            out.SetScale(denom);
            return kMorvSuccess;
        }
    }
    error = UTF8String("Cannot read: \"") + UTF8String(key) + UTF8String("\" from property list");
    return kMorvBadArgument;
}

FaceGroupingPlugin::FaceGroupingPlugin()
    : mFrameWidth(-1)
    , mFrameHeight(-1)
    , mFrameRate(-1.0)
    , mResult(GetResultTemplate())
{
}

FaceGroupingPlugin::~FaceGroupingPlugin() {}

const PropertyList& FaceGroupingPlugin::GetParameterTemplate()
{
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

void FaceGroupingPlugin::GetRequiredFeatures(const char*** /*outFrameIds*/, int32_t* outFrameCount,
                                             const char*** outRequestIds, int32_t* outRequestCount)
{
    *outFrameCount = 0;
    *outRequestIds = sRequiredFeatures;
    *outRequestCount = 2;
}

int32_t FaceGroupingPlugin::BeginFrameProcessing(const char** /*featureIds*/, int32_t /*count*/,
                                                 PropertyList** /*params*/)
{
    return kMorvSuccess;
}

void FaceGroupingPlugin::EndFrameProcessing() {}

int32_t FaceGroupingPlugin::SelectFrameFormat(PropertyList** formats, int32_t count)
{
    if (formats == nullptr)
        return -1;
    for (int32_t i = 0; i < count; ++i) {
        PropertyList* format = formats[i];
        if (format == nullptr || !format->HasKey(kBGRAFrameFormatKey))
            continue;
        mFrameWidth = (*format)["width"].AsSInt32();
        mFrameHeight = (*format)["height"].AsSInt32();
        RationalTime rate = MakeDefaultFrameRate();
        UTF8String error;
        if (ReadRational(*format, "framerate", rate, error) == kMorvSuccess)
            mFrameRate = static_cast<double>(rate.GetValue()) / static_cast<double>(rate.GetScale());
        else
            LogGrouping(kLogLevelNote, kLogVerbosityNote, error.c_str(), 174);
        return i;
    }
    return -1;
}

void FaceGroupingPlugin::GetExtraFeatureList(intptr_t* outWord, int32_t* outCount)
{
    *outWord = 0;
    *outCount = 0;
}

void FaceGroupingPlugin::ProcessFrame(const RationalTime& /*frameTime*/, intptr_t /*word2*/,
                                      const void* const* /*frameData*/, const RationalTime& /*secondTime*/,
                                      intptr_t /*word5*/, intptr_t /*word6*/, void** outData, int32_t* outSizes)
{
    outData[0] = nullptr;
    outSizes[0] = 0;
}

void FaceGroupingPlugin::GetFeatureSignature(const char* /*featureId*/, int32_t* outParameterKind,
                                             const PropertyList** outParameterTemplate, int32_t* outResultKind,
                                             const PropertyList** outResultTemplate)
{
    *outParameterKind = kSignatureKindPropertyList;
    *outParameterTemplate = &GetParameterTemplate();
    *outResultKind = kSignatureKindPropertyList;
    *outResultTemplate = &GetResultTemplate();
}

int32_t FaceGroupingPlugin::DoFeatureAlgorithmRequest(const char* featureId, MediaDataSuite* media,
                                                      const void* /*parameterBytes*/, int32_t /*parameterSize*/,
                                                      void** outResultBytes, int32_t* outResultSize,
                                                      PluginHost* /*host*/)
{
    if (featureId == nullptr || std::strcmp(sMorvZuUidFaceGrouping, featureId) != 0)
        LogGrouping(kLogLevelError, kLogVerbosityError,
                    "ASSERT FAILED: 0 == strcmp(sMorvZuUidFaceGrouping, inFeatureUid)", 655);
    if (!MediaHasData(media, sOxvKwoUidHsvHistogram) || !MediaHasData(media, sMorvKwoUidFaces)) {
        *outResultBytes = nullptr;
        *outResultSize = 0;
        return kMorvFeaturesUnavailable;
    }
    // The grouping road (host results, cut map, face linking, the face
    // paths) is connected here; until then the request finds nothing to
    // group.
    *outResultBytes = nullptr;
    *outResultSize = 0;
    return kMorvFeaturesUnavailable;
}

} // namespace MORV
