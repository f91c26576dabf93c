// The plug-in object that the host drives through its suite, and the suite
// functions that turn the host's raw arguments into the object's types.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "MORVPlugin/api/source/PluginAPI.h"

namespace MORV {

class PropertyList;
class RationalTime;
class PluginHost;

// Every feature object of the module. The slots are in the host's order; the
// host reaches them only through the PluginSuite (GetPluginSuiteFunctions).
class PluginBase {
public:
    PluginBase() {}
    virtual ~PluginBase() {}

    // Slot 1: the features the object provides, per frame and by request.
    virtual void GetProvidedFeatures(const char*** outFrameIds, int32_t* outFrameCount,
                                     const char*** outRequestIds, int32_t* outRequestCount) = 0;
    // Slot 2: the features whose per-frame data and request results it needs.
    virtual void GetRequiredFeatures(const char*** outFrameIds, int32_t* outFrameCount,
                                     const char*** outRequestIds, int32_t* outRequestCount) = 0;
    // Slot 3: frame set-up with one parameter list per feature id.
    virtual int32_t BeginFrameProcessing(const char** featureIds, int32_t count, PropertyList** params) = 0;
    // Slot 4.
    virtual void EndFrameProcessing() = 0;
    // Slot 5: index of the chosen frame format, -1 for none.
    virtual int32_t SelectFrameFormat(PropertyList** formats, int32_t count) = 0;
    // Slot 6.
    virtual void GetExtraFeatureList(intptr_t* outWord, int32_t* outCount) = 0;
    // Slot 7.
    virtual void ProcessFrame(const RationalTime& frameTime, intptr_t word2, const void* const* frameData,
                              const RationalTime& secondTime, intptr_t word5, intptr_t word6,
                              void** outData, int32_t* outSizes) = 0;
    // Slot 8: a kind of 3 means a property list shaped like the template, 0 none.
    virtual void GetFeatureSignature(const char* featureId, int32_t* outParameterKind,
                                     const PropertyList** outParameterTemplate, int32_t* outResultKind,
                                     const PropertyList** outResultTemplate) = 0;
    // Slot 9.
    virtual int32_t DoFeatureAlgorithmRequest(const char* featureId, MediaDataSuite* media,
                                              const void* parameterBytes, int32_t parameterSize,
                                              void** outResultBytes, int32_t* outResultSize,
                                              PluginHost* host) = 0;
    // Slot 10.
    virtual int32_t ExtraOperation(intptr_t a, intptr_t b);

private:
    PluginBase(const PluginBase&) = delete;
    PluginBase& operator=(const PluginBase&) = delete;
};

// One owned list per buffer, in buffer order: a view of the buffer's bytes
// when the buffer is given and its size is above 0, else an empty list.
std::vector<std::unique_ptr<PropertyList>> MakePropertyLists(PropertyListSuite** buffers, int32_t count);

// Fills words 1 to 10 of a suite with the suite functions; word 0 (the
// object) is the caller's.
void FillPluginSuite(PluginSuite& suite);

} // namespace MORV

// The suite functions (word n forwards to slot n).
void GetProvidedFeaturesProc(void* plugin, const char*** frameIds, int32_t* frameCount,
                             const char*** requestIds, int32_t* requestCount);
void GetRequiredFeaturesProc(void* plugin, const char*** frameIds, int32_t* frameCount,
                             const char*** requestIds, int32_t* requestCount);
int32_t BeginFrameProcessingProc(void* plugin, const char** featureIds, int32_t idCount,
                                 PropertyListSuite** buffers, int32_t bufferCount);
void EndFrameProcessingProc(void* plugin);
int32_t SelectFrameFormatProc(void* plugin, PropertyListSuite** buffers, int32_t count);
void GetExtraFeatureListProc(void* plugin, intptr_t* outWord, int32_t* outCount);
void ProcessFrameProc(void* plugin, const MORV::RationalTime* frameTime, intptr_t word2,
                      const void* const* frameData, const MORV::RationalTime* secondTime,
                      intptr_t word5, intptr_t word6, void** outData, int32_t* outSizes);
void GetFeatureSignatureProc(void* plugin, const char* featureId, int32_t* parameterKind,
                             const void** parameterTemplate, int32_t* resultKind, const void** resultTemplate);
int32_t DoFeatureAlgorithmRequestProc(void* plugin, const char* featureId, MediaDataSuite* media,
                                      const void* parameterBytes, int32_t parameterSize,
                                      void** resultBytes, int32_t* resultSize, PluginHostSuite* host);
int32_t ExtraOperationProc(void* plugin, intptr_t a, intptr_t b);
