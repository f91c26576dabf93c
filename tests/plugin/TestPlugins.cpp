/*
 * Each slot copies its arguments into public fields, fills its outputs with fixed values where it
 * has any, and then calls Finish, which returns or throws as the field end says. Recording comes
 * before Finish, so a test can check what reached the plug-in even when the slot throws. The
 * answers and output blocks come from the field answer, which a test sets beforehand.
 */
#include "TestPlugins.h"

void RecordingPlugin::Finish()
{
    switch (end) {
    case SlotEnd::Normally:
        return;
    case SlotEnd::RuntimeError:
        throw std::runtime_error("slot failed: runtime error");
    case SlotEnd::StdException:
        // A logic_error is a std::exception but no std::runtime_error, so a handler for the latter
        // lets it pass.
        throw std::logic_error("slot failed: logic error");
    case SlotEnd::Foreign:
        // An int has no std::exception base: only a handler for int or a catch-all takes it.
        throw 42;
    }
}

void RecordingPlugin::RecordLists(MORV::PropertyList** lists, int32_t n)
{
    paramsWasNull = lists == nullptr;
    // The count is kept even for a null array, so n = 2 with null gives count 2 and empty vectors.
    count = n;
    for (int32_t i = 0; lists != nullptr && i < n; ++i) {
        listSizes.push_back(lists[i]->GetDataUsed());
        // Keeps the address, not the bytes, so it may be compared later but read only while the
        // list's data lives.
        listData.push_back(lists[i]->GetData());
    }
}

void RecordingPlugin::GetProvidedFeatures(const char*** a, int32_t* b, const char*** c, int32_t* d)
{
    // Static because the caller reads the ids after the return. Both outputs point into this one
    // array, the second at index 1.
    static const char* sIds[] = {"test.frame", "test.request"};
    *a = sIds;
    *b = 1;
    *c = sIds + 1;
    *d = 1;
    Finish();
}

void RecordingPlugin::GetRequiredFeatures(const char*** a, int32_t* b, const char*** c, int32_t* d)
{
    *a = nullptr;
    *b = 0;
    *c = nullptr;
    *d = 0;
    Finish();
}

int32_t RecordingPlugin::BeginFrameProcessing(const char** featureIds, int32_t n, MORV::PropertyList** params)
{
    for (int32_t i = 0; featureIds != nullptr && i < n; ++i)
        ids.push_back(featureIds[i]);
    RecordLists(params, n);
    Finish();
    return answer;
}

void RecordingPlugin::EndFrameProcessing()
{
    Finish();
}

int32_t RecordingPlugin::SelectFrameFormat(MORV::PropertyList** formats, int32_t n)
{
    RecordLists(formats, n);
    Finish();
    // Accepts the first list that holds the key "accept".
    for (int32_t i = 0; i < n; ++i) {
        if (formats[i]->HasKey("accept"))
            return i;
    }
    return -1;
}

void RecordingPlugin::GetExtraFeatureList(intptr_t* outWord, int32_t* outCount)
{
    *outWord = 7;
    *outCount = 1;
    Finish();
}

void RecordingPlugin::ProcessFrame(const MORV::RationalTime& t1, intptr_t w2, const void* const* frameData,
                                   const MORV::RationalTime& t2, intptr_t w5, intptr_t w6, void** outData,
                                   int32_t* outSizes)
{
    firstTime = t1;
    secondTime = t2;
    words[0] = w2;
    words[1] = w5;
    words[2] = w6;
    parameterBytes = frameData[0];
    // The output is the member itself, so it lives as long as the plug-in; 4 is the size of an
    // int32_t.
    outData[0] = &answer;
    outSizes[0] = 4;
    Finish();
}

void RecordingPlugin::GetFeatureSignature(const char* featureId, int32_t* pk, const MORV::PropertyList** /*pt*/,
                                          int32_t* rk, const MORV::PropertyList** rt)
{
    ids.push_back(featureId);
    *pk = 0;
    *rk = 3;
    *rt = nullptr;
    Finish();
}

int32_t RecordingPlugin::DoFeatureAlgorithmRequest(const char* featureId, MediaDataSuite* /*media*/,
                                                   const void* bytes, int32_t size, void** outBytes,
                                                   int32_t* outSize, MORV::PluginHost* pluginHost)
{
    ids.push_back(featureId);
    parameterBytes = bytes;
    parameterSize = size;
    host = pluginHost;
    *outBytes = &answer;
    *outSize = 4;
    Finish();
    return answer;
}

int32_t RecordingPlugin::ExtraOperation(intptr_t a, intptr_t b)
{
    words[0] = a;
    words[1] = b;
    Finish();
    return answer;
}
