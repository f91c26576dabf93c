// Plug-in classes for the tests of the suite and the creators.
#pragma once

#include <stdexcept>
#include <string>
#include <vector>

#include "MORVFoundation/public/PropertyList.h"
#include "MORVFoundation/public/RationalTime.h"
#include "MORVPlugin/api/source/PluginBase.h"

// How a slot of RecordingPlugin ends.
enum class SlotEnd { Normally, RuntimeError, StdException, Foreign };

// Records what reaches it and ends every slot as told.
class RecordingPlugin : public MORV::PluginBase {
public:
    SlotEnd end = SlotEnd::Normally;
    int32_t answer = 0;

    // What the slots saw.
    std::vector<std::string> ids;
    std::vector<int32_t> listSizes;       // GetDataUsed of each list
    std::vector<const void*> listData;    // GetData of each list
    bool paramsWasNull = false;
    int32_t count = -1;
    MORV::RationalTime firstTime;
    MORV::RationalTime secondTime;
    intptr_t words[3] = {0, 0, 0};
    const void* parameterBytes = nullptr;
    int32_t parameterSize = -1;
    MORV::PluginHost* host = nullptr;

    void GetProvidedFeatures(const char*** a, int32_t* b, const char*** c, int32_t* d) override;
    void GetRequiredFeatures(const char*** a, int32_t* b, const char*** c, int32_t* d) override;
    int32_t BeginFrameProcessing(const char** featureIds, int32_t n, MORV::PropertyList** params) override;
    void EndFrameProcessing() override;
    int32_t SelectFrameFormat(MORV::PropertyList** formats, int32_t n) override;
    void GetExtraFeatureList(intptr_t* outWord, int32_t* outCount) override;
    void ProcessFrame(const MORV::RationalTime& t1, intptr_t w2, const void* const* frameData,
                      const MORV::RationalTime& t2, intptr_t w5, intptr_t w6, void** outData,
                      int32_t* outSizes) override;
    void GetFeatureSignature(const char* featureId, int32_t* pk, const MORV::PropertyList** pt, int32_t* rk,
                             const MORV::PropertyList** rt) override;
    int32_t DoFeatureAlgorithmRequest(const char* featureId, MediaDataSuite* media, const void* bytes,
                                      int32_t size, void** outBytes, int32_t* outSize,
                                      MORV::PluginHost* pluginHost) override;
    int32_t ExtraOperation(intptr_t a, intptr_t b) override;

private:
    void Finish();
    void RecordLists(MORV::PropertyList** lists, int32_t n);
};

// A list of one keyed SInt32. (The format constructor with a single int
// argument would compete with the view constructor.)
inline MORV::PropertyList IntList(const char* key, int32_t value)
{
    MORV::PropertyList list;
    list.AddSInt32(key, value);
    return list;
}
