/*
 * Drives one plugin object through its suite record. The constructor creates the object with the
 * module's factory and has the record filled; the other methods call through that record and pass
 * its plugin pointer back. When IsValid answers false they make no call and return empty lists,
 * default results, the preset or -1. The module must stay loaded until the destructor has run,
 * since that calls FactoryDestroy.
 */
#include "host/source/HostPlugin.h"

#include "host/source/HostMediaStore.h"

namespace VexluneHost {

namespace {

FeatureLists ToLists(const char** frameIds, int32_t frameCount, const char** requestIds, int32_t requestCount)
{
    FeatureLists lists;
    // A null array gives an empty list whatever its count, and a null id becomes an empty string
    // so that later ids keep their index.
    for (int32_t i = 0; frameIds != nullptr && i < frameCount; ++i)
        lists.frameIds.push_back(frameIds[i] != nullptr ? frameIds[i] : "");
    for (int32_t i = 0; requestIds != nullptr && i < requestCount; ++i)
        lists.requestIds.push_back(requestIds[i] != nullptr ? requestIds[i] : "");
    return lists;
}

std::vector<PropertyListSuite*> Records(const std::vector<MORV::PropertyList*>& lists)
{
    std::vector<PropertyListSuite*> records;
    // Null lists stay in place as null records, so indices match the caller's. The records come
    // from the lists, which must stay alive during the call that uses them.
    for (MORV::PropertyList* list : lists)
        records.push_back(list != nullptr ? list->GetSuite() : nullptr);
    return records;
}

} // namespace

HostPlugin::HostPlugin(const ModuleExports& exports, const char* featureId)
    : mExports(exports), mObject(nullptr), mCreateAnswer(-1), mSuite()
{
    // Both exports are needed before anything is created, because an object without its suite
    // could not be driven. The create answer then stays at -1.
    if (mExports.FactoryCreate == nullptr || mExports.GetSuite == nullptr)
        return;
    void* object = nullptr;
    mCreateAnswer = mExports.FactoryCreate(featureId, &object);
    // The object is kept only on answer 0 with a non-null pointer, so the destructor destroys
    // nothing else. An answer of 0 alone therefore does not prove that an object exists.
    if (mCreateAnswer != 0 || object == nullptr)
        return;
    mObject = object;
    mExports.GetSuite(0, mObject, &mSuite);
}

HostPlugin::~HostPlugin()
{
    if (mObject != nullptr && mExports.FactoryDestroy != nullptr)
        mExports.FactoryDestroy(mObject);
}

FeatureLists HostPlugin::ProvidedFeatures()
{
    const char** frameIds = nullptr;
    const char** requestIds = nullptr;
    int32_t frameCount = 0;
    int32_t requestCount = 0;
    if (IsValid())
        mSuite.GetProvidedFeaturesProc(mSuite.plugin, &frameIds, &frameCount, &requestIds, &requestCount);
    return ToLists(frameIds, frameCount, requestIds, requestCount);
}

FeatureLists HostPlugin::RequiredFeatures()
{
    const char** frameIds = nullptr;
    const char** requestIds = nullptr;
    int32_t frameCount = 0;
    int32_t requestCount = 0;
    if (IsValid())
        mSuite.GetRequiredFeaturesProc(mSuite.plugin, &frameIds, &frameCount, &requestIds, &requestCount);
    return ToLists(frameIds, frameCount, requestIds, requestCount);
}

FeatureSignature HostPlugin::Signature(const char* featureId)
{
    FeatureSignature signature;
    if (IsValid())
        mSuite.GetFeatureSignatureProc(mSuite.plugin, featureId, &signature.parameterKind, &signature.parameterTemplate,
                                       &signature.resultKind, &signature.resultTemplate);
    return signature;
}

int32_t HostPlugin::BeginFrameProcessing(const std::vector<const char*>& ids,
                                         const std::vector<MORV::PropertyList*>& params)
{
    if (!IsValid())
        return -1;
    // The copy gives the call a writable array while the caller's ids stay const. The id and
    // record counts are passed separately and are not compared here.
    std::vector<const char*> idCopy = ids;
    std::vector<PropertyListSuite*> records = Records(params);
    return mSuite.BeginFrameProcessingProc(mSuite.plugin, idCopy.data(), static_cast<int32_t>(idCopy.size()),
                                           records.data(), static_cast<int32_t>(records.size()));
}

void HostPlugin::EndFrameProcessing()
{
    if (IsValid())
        mSuite.EndFrameProcessingProc(mSuite.plugin);
}

int32_t HostPlugin::SelectFrameFormat(const std::vector<MORV::PropertyList*>& formats)
{
    if (!IsValid())
        return -1;
    std::vector<PropertyListSuite*> records = Records(formats);
    return mSuite.SelectFrameFormatProc(mSuite.plugin, records.data(), static_cast<int32_t>(records.size()));
}

FrameResult HostPlugin::ProcessFrame(const MORV::RationalTime& time, const void* pixels, FrameResult preset)
{
    FrameResult result = preset;
    if (!IsValid())
        return result;
    const void* frameData[1] = {pixels};
    // The preset seeds the output slots, so whatever the plugin leaves unwritten comes back as the
    // caller set it. A recognisable preset thus shows whether the plugin wrote an output.
    void* outData[1] = {preset.data};
    int32_t outSizes[1] = {preset.size};
    mSuite.ProcessFrameProc(mSuite.plugin, &time, 0, frameData, &time, 0, 0, outData, outSizes);
    result.data = outData[0];
    result.size = outSizes[0];
    return result;
}

RequestResult HostPlugin::Request(const char* featureId, MediaDataSuite* media, const MORV::PropertyList* parameters,
                                  PluginHostSuite* host)
{
    RequestResult result;
    if (!IsValid())
        return result;
    // Null parameters reach the plugin as a null pointer with size 0; otherwise it gets the list's
    // serialised bytes, not the list object.
    const void* bytes = parameters != nullptr ? parameters->GetData() : nullptr;
    const int32_t size = parameters != nullptr ? parameters->GetDataUsed() : 0;
    void* out = nullptr;
    result.answer = mSuite.DoFeatureAlgorithmRequestProc(mSuite.plugin, featureId, media, bytes, size, &out,
                                                         &result.size, host);
    result.bytes = out;
    return result;
}

std::vector<uint8_t> TemplateBytes(const void* templateList)
{
    if (templateList == nullptr)
        return {};
    // The pointer must lead to a PropertyList object and not to serialised bytes; the cast cannot
    // check this.
    const MORV::PropertyList* list = static_cast<const MORV::PropertyList*>(templateList);
    return ListBytes(list->GetData(), list->GetDataUsed());
}

} // namespace VexluneHost
