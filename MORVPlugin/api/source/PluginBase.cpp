// The plug-in base and the suite functions that carry the host's calls to it.
// No exception leaves a suite function; null pointers from the host are
// answered like a failed call instead of being followed.
#include "MORVPlugin/api/source/PluginBase.h"

#include <algorithm>
#include <stdexcept>

#include "MORVFoundation/private/Debug.h"
#include "MORVFoundation/public/MorvError.h"
#include "MORVFoundation/public/PropertyList.h"
#include "MORVFoundation/public/RationalTime.h"
#include "MORVPlugin/api/source/Module.h"
#include "MORVPlugin/api/source/PluginHost.h"
#include "MORVThreading/FloatingPointScope.h"

namespace MORV {

// Ignores both words. ExtraOperationProc passes the answer to the host unchanged.
int32_t PluginBase::ExtraOperation(intptr_t /*a*/, intptr_t /*b*/)
{
    return 0;
}

// With a non-null array and a positive count, list i belongs to buffers[i]. An unusable buffer
// gives an empty list instead of being skipped, because skipping would shift the later lists onto
// the wrong index: three buffers with a null second one give three lists, the second empty. A null
// array or a count of 0 or less gives no lists at all.
std::vector<std::unique_ptr<PropertyList>> MakePropertyLists(PropertyListSuite** buffers, int32_t count)
{
    std::vector<std::unique_ptr<PropertyList>> lists;
    if (buffers == nullptr || count <= 0)
        return lists;
    lists.reserve(static_cast<size_t>(count));
    for (int32_t i = 0; i < count; ++i) {
        PropertyListSuite* buffer = buffers[i];
        int32_t size = 0;
        const void* data = nullptr;
        if (buffer != nullptr && buffer->GetSize != nullptr && buffer->GetData != nullptr) {
            size = buffer->GetSize(buffer);
            // The data is requested only after a positive size. A size with null data is treated
            // below like an empty buffer.
            if (size > 0)
                data = buffer->GetData(buffer);
        }
        if (data != nullptr && size > 0)
            lists.emplace_back(new PropertyList(data, size));
        else
            lists.emplace_back(new PropertyList());
    }
    return lists;
}

} // namespace MORV

namespace {

const char* const kSuiteSourceFile = "PluginBase.cpp";
const char* const kExceptionText = "Exception caught in plugin...";
const char* const kForeignExceptionText = "Exception that does not derive from std::exception caught in plugin...";

// Answers of the suite functions when the slot threw (or there is no object).
const int32_t kNoFormat = -1;

// One level-2 entry with the text as its message; logging never throws out
// of a suite function.
void LogSuiteError(const char* text, int line) noexcept
{
    try {
        // The text is passed as an argument to "%s" and not as the format itself, so a percent
        // sign in an exception's message is not read as a conversion. An exception leaving this
        // noexcept function would end the process, hence the catch-all.
        MORV::DebugLog(false, true, MORV::kLogLevelError, 0, MORV::kLogVerbosityError, "%s", MORV::kModuleLogName,
                       text != nullptr ? text : "", kSuiteSourceFile, line);
    } catch (...) {
    }
}

// Valid only for a pointer that was stored as a PluginBase pointer. Callers test for null first,
// since the result is dereferenced at once.
MORV::PluginBase* AsPlugin(void* plugin)
{
    return static_cast<MORV::PluginBase*>(plugin);
}

// A feature id the host left null reads as the empty id.
const char* IdOrEmpty(const char* id)
{
    return id != nullptr ? id : "";
}

// The scratch object has to outlive the plug-in call that writes to it, so callers declare it in
// their own frame. What lands there is dropped on return.
template <class T>
T* OrScratch(T* given, T& scratch)
{
    return given != nullptr ? given : &scratch;
}

// The result owns nothing. Its pointers are valid only while the given lists live, so callers keep
// both vectors until the plug-in's call returns.
std::vector<MORV::PropertyList*> RawPointers(const std::vector<std::unique_ptr<MORV::PropertyList>>& lists)
{
    std::vector<MORV::PropertyList*> raw;
    raw.reserve(lists.size());
    for (const auto& list : lists)
        raw.push_back(list.get());
    return raw;
}

// Slots 1 and 2: null outputs are given scratch places; exceptions stay here.
using FeatureListSlot = void (MORV::PluginBase::*)(const char***, int32_t*, const char***, int32_t*);
void CallFeatureListSlot(void* plugin, FeatureListSlot slot, const char*** frameIds, int32_t* frameCount,
                         const char*** requestIds, int32_t* requestCount)
{
    if (plugin == nullptr)
        return;
    // Frame and request outputs have separate scratch places, so a host that leaves both null
    // doesn't make the plug-in write two lists to one address. An exception is swallowed without a
    // log entry, and outputs already written before it stay as they are.
    const char** scratchIds[2] = {nullptr, nullptr};
    int32_t scratchCounts[2] = {0, 0};
    try {
        (AsPlugin(plugin)->*slot)(OrScratch(frameIds, scratchIds[0]), OrScratch(frameCount, scratchCounts[0]),
                                  OrScratch(requestIds, scratchIds[1]), OrScratch(requestCount, scratchCounts[1]));
    } catch (...) {
    }
}

} // namespace

void GetProvidedFeaturesProc(void* plugin, const char*** frameIds, int32_t* frameCount,
                             const char*** requestIds, int32_t* requestCount)
{
    CallFeatureListSlot(plugin, &MORV::PluginBase::GetProvidedFeatures, frameIds, frameCount, requestIds,
                        requestCount);
}

void GetRequiredFeaturesProc(void* plugin, const char*** frameIds, int32_t* frameCount,
                             const char*** requestIds, int32_t* requestCount)
{
    CallFeatureListSlot(plugin, &MORV::PluginBase::GetRequiredFeatures, frameIds, frameCount, requestIds,
                        requestCount);
}

int32_t BeginFrameProcessingProc(void* plugin, const char** featureIds, int32_t idCount,
                                 PropertyListSuite** buffers, int32_t bufferCount)
{
    const MORVThreading::FloatingPointScope fp; // the host's modes are given back on return
    if (plugin == nullptr)
        return MORV::kMorvPluginException;
    try {
        // Every id gets a list: the host's buffer where it gave one, an empty list (the
        // defaults) for an id past the buffers. No buffer past the buffer count is read.
        const int32_t count = featureIds != nullptr ? std::max(0, idCount) : 0;
        const int32_t given = buffers != nullptr ? std::max(0, std::min(count, bufferCount)) : 0;
        std::vector<const char*> ids(featureIds, featureIds + count);
        for (const char*& id : ids)
            id = IdOrEmpty(id);
        std::vector<std::unique_ptr<MORV::PropertyList>> lists = MORV::MakePropertyLists(buffers, given);
        while (static_cast<int32_t>(lists.size()) < count)
            lists.emplace_back(new MORV::PropertyList());
        std::vector<MORV::PropertyList*> raw = RawPointers(lists);
        return AsPlugin(plugin)->BeginFrameProcessing(count > 0 ? ids.data() : nullptr, count,
                                                      count > 0 ? raw.data() : nullptr);
    } catch (const std::runtime_error& e) {
        LogSuiteError(e.what(), 141);
    } catch (const std::exception&) {
        LogSuiteError(kExceptionText, 146);
    } catch (...) {
        LogSuiteError(kExceptionText, 146);
    }
    return MORV::kMorvPluginException;
}

void EndFrameProcessingProc(void* plugin)
{
    const MORVThreading::FloatingPointScope fp; // the host's modes are given back on return
    if (plugin == nullptr)
        return;
    try {
        AsPlugin(plugin)->EndFrameProcessing();
    } catch (...) {
    }
}

int32_t SelectFrameFormatProc(void* plugin, PropertyListSuite** buffers, int32_t count)
{
    const MORVThreading::FloatingPointScope fp; // the host's modes are given back on return
    if (plugin == nullptr)
        return kNoFormat;
    try {
        if (buffers == nullptr || count < 0)
            count = 0;
        std::vector<std::unique_ptr<MORV::PropertyList>> lists = MORV::MakePropertyLists(buffers, count);
        std::vector<MORV::PropertyList*> raw = RawPointers(lists);
        return AsPlugin(plugin)->SelectFrameFormat(count > 0 ? raw.data() : nullptr, count);
    } catch (...) {
    }
    // After an exception no format is chosen (index 0 would pick a format the
    // plug-in never accepted).
    return kNoFormat;
}

void GetExtraFeatureListProc(void* plugin, intptr_t* outWord, int32_t* outCount)
{
    if (plugin == nullptr)
        return;
    intptr_t scratchWord = 0;
    int32_t scratchCount = 0;
    try {
        AsPlugin(plugin)->GetExtraFeatureList(OrScratch(outWord, scratchWord), OrScratch(outCount, scratchCount));
    } catch (...) {
    }
}

void ProcessFrameProc(void* plugin, const MORV::RationalTime* frameTime, intptr_t word2,
                      const void* const* frameData, const MORV::RationalTime* secondTime,
                      intptr_t word5, intptr_t word6, void** outData, int32_t* outSizes)
{
    const MORVThreading::FloatingPointScope fp; // the host's modes are given back on return
    if (plugin == nullptr)
        return;
    // The module's plug-ins provide at most one per-frame feature: one slot of
    // scratch stands in for arrays the host left null.
    const void* scratchFrame[1] = {nullptr};
    void* scratchData[1] = {nullptr};
    int32_t scratchSizes[1] = {0};
    try {
        const MORV::RationalTime first = frameTime != nullptr ? *frameTime : MORV::RationalTime::Invalid();
        const MORV::RationalTime second = secondTime != nullptr ? *secondTime : MORV::RationalTime::Invalid();
        AsPlugin(plugin)->ProcessFrame(first, word2, frameData != nullptr ? frameData : scratchFrame, second, word5,
                                       word6, outData != nullptr ? outData : scratchData,
                                       outSizes != nullptr ? outSizes : scratchSizes);
    } catch (const std::runtime_error& e) {
        LogSuiteError(e.what(), 226);
    } catch (const std::exception&) {
        LogSuiteError(kExceptionText, 230);
    } catch (...) {
        LogSuiteError(kExceptionText, 230);
    }
}

void GetFeatureSignatureProc(void* plugin, const char* featureId, int32_t* parameterKind,
                             const void** parameterTemplate, int32_t* resultKind, const void** resultTemplate)
{
    if (plugin == nullptr)
        return;
    int32_t scratchParameterKind = 0;
    int32_t scratchResultKind = 0;
    // The templates are handed out as the host gave their slots: a slot the
    // plug-in leaves alone keeps the host's value.
    const MORV::PropertyList* parameterList =
        parameterTemplate != nullptr ? static_cast<const MORV::PropertyList*>(*parameterTemplate) : nullptr;
    // Typed local copies are needed because the plug-in writes through a pointer to a PropertyList
    // pointer, while the host's slots hold void pointers.
    const MORV::PropertyList* resultList =
        resultTemplate != nullptr ? static_cast<const MORV::PropertyList*>(*resultTemplate) : nullptr;
    try {
        AsPlugin(plugin)->GetFeatureSignature(IdOrEmpty(featureId), OrScratch(parameterKind, scratchParameterKind),
                                              &parameterList, OrScratch(resultKind, scratchResultKind), &resultList);
    } catch (...) {
        LogSuiteError(kExceptionText, 251);
    }
    // The write-back also runs after an exception. The host then gets whatever the locals hold:
    // its own value, or a template the plug-in had set before it threw.
    if (parameterTemplate != nullptr)
        *parameterTemplate = parameterList;
    if (resultTemplate != nullptr)
        *resultTemplate = resultList;
}

int32_t DoFeatureAlgorithmRequestProc(void* plugin, const char* featureId, MediaDataSuite* media,
                                      const void* parameterBytes, int32_t parameterSize,
                                      void** resultBytes, int32_t* resultSize, PluginHostSuite* host)
{
    const MORVThreading::FloatingPointScope fp; // the host's modes are given back on return
    if (plugin == nullptr)
        return MORV::kMorvPluginException;
    void* scratchResult = nullptr;
    int32_t scratchSize = 0;
    try {
        // Parameter bytes without a usable size, or a size without bytes,
        // read as no parameters.
        if (parameterBytes == nullptr || parameterSize <= 0) {
            parameterBytes = nullptr;
            parameterSize = 0;
        }
        MORV::PluginHost pluginHost(host);
        return AsPlugin(plugin)->DoFeatureAlgorithmRequest(IdOrEmpty(featureId), media, parameterBytes, parameterSize,
                                                           OrScratch(resultBytes, scratchResult),
                                                           OrScratch(resultSize, scratchSize), &pluginHost);
    } catch (const std::runtime_error& e) {
        LogSuiteError(e.what(), 277);
    } catch (const std::exception&) {
        LogSuiteError(kExceptionText, 282);
    } catch (...) {
        LogSuiteError(kForeignExceptionText, 287);
    }
    return MORV::kMorvPluginException;
}

int32_t ExtraOperationProc(void* plugin, intptr_t a, intptr_t b)
{
    const MORVThreading::FloatingPointScope fp; // the host's modes are given back on return
    if (plugin == nullptr)
        return MORV::kMorvPluginException;
    try {
        return AsPlugin(plugin)->ExtraOperation(a, b);
    } catch (...) {
    }
    return MORV::kMorvPluginException;
}

namespace MORV {

// Sets only the function pointers. The plugin word is left alone, so the caller has to set it, as
// WPluginGetSuite_1 does; the host's calls need it as their first argument.
void FillPluginSuite(PluginSuite& suite)
{
    suite.GetProvidedFeaturesProc = &::GetProvidedFeaturesProc;
    suite.GetRequiredFeaturesProc = &::GetRequiredFeaturesProc;
    suite.BeginFrameProcessingProc = &::BeginFrameProcessingProc;
    suite.EndFrameProcessingProc = &::EndFrameProcessingProc;
    suite.SelectFrameFormatProc = &::SelectFrameFormatProc;
    suite.GetExtraFeatureListProc = &::GetExtraFeatureListProc;
    suite.ProcessFrameProc = &::ProcessFrameProc;
    suite.GetFeatureSignatureProc = &::GetFeatureSignatureProc;
    suite.DoFeatureAlgorithmRequestProc = &::DoFeatureAlgorithmRequestProc;
    suite.ExtraOperationProc = &::ExtraOperationProc;
}

} // namespace MORV
