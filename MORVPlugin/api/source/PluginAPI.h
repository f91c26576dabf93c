// The module's face towards its host: the plain records that cross the
// boundary and the nine exported functions. The host stand-in, the tests and
// the module include this one header.
//
// Every record is a sequence of pointer-sized words (8 bytes here) in the
// order given; each function takes the record itself (for PluginHostSuite its
// context word) as its first argument. Records that travel packed on 4-byte
// boundaries (MORV::LogEntry, DataCacheSuite) and the records the foundation's
// classes carry (PropertyListSuite, LogProcessorSuite) come from the
// foundation's headers included below, so that there is one definition of
// each.
#pragma once

#include <cstddef>
#include <cstdint>

#include "MORVFoundation/private/DataCache.h"      // DataCacheSuite
#include "MORVFoundation/private/Debug.h"          // MORV::LogEntry, LogProcessorSuite
#include "MORVFoundation/public/PropertyList.h"    // PropertyListSuite
#include "MORVFoundation/public/RationalTime.h"

extern "C" {

struct HostProgressSuite;

// The host's progress record. Words 0 and 3 are the host's own.
typedef int32_t (*HostProgressPollProc)(HostProgressSuite* record);
typedef int32_t (*HostProgressBeginProc)(HostProgressSuite* record, int32_t a, int32_t b, int32_t c, int32_t d);
typedef int32_t (*HostProgressEndProc)(HostProgressSuite* record);

struct HostProgressSuite {
  void* context;                  // 0: the host's own word
  HostProgressPollProc Poll;      // 1: non-zero in the low byte asks to stop
  HostProgressBeginProc Begin;    // 2: called with 1, 0, 2, 0
  void* reserved3;                // 3: never called
  HostProgressEndProc End;        // 4
};

// The per-item data the host stored for a medium. Words not named are the
// host's own and never called by the module.
struct MediaDataSuite;
typedef bool (*MediaReadItemProc)(MediaDataSuite* record, DataCacheSuite* item);
typedef bool (*MediaSeekProc)(MediaDataSuite* record, const int64_t* position);
typedef double (*MediaGetItemDurationProc)(MediaDataSuite* record, int32_t* handle);
typedef int32_t (*MediaOpenDataProc)(MediaDataSuite* record, const char* featureId);
typedef int64_t (*MediaGetFirstPositionProc)(MediaDataSuite* record, int32_t* handle);
typedef int64_t (*MediaGetNextPositionProc)(MediaDataSuite* record, int32_t* handle, const int64_t* current);
typedef bool (*MediaHasDataProc)(MediaDataSuite* record, const char* featureId);

// A position of all bits set: no further item.
static const int64_t kMediaNoPosition = -1;

struct MediaDataSuite {
  void* context;                              // 0: the host's own word
  void* reserved1;                            // 1
  MediaReadItemProc ReadItem;                 // 2
  void* reserved3;                            // 3
  void* reserved4;                            // 4
  void* reserved5;                            // 5
  MediaSeekProc Seek;                         // 6
  void* reserved7;                            // 7
  MediaGetItemDurationProc GetItemDuration;   // 8
  void* reserved9;                            // 9
  void* reserved10;                           // 10
  MediaOpenDataProc OpenData;                 // 11
  MediaGetFirstPositionProc GetFirstPosition; // 12
  MediaGetNextPositionProc GetNextPosition;   // 13
  MediaHasDataProc HasData;                   // 14
};

// The host's services for one request: other features' results and
// parameters, and its progress record.
typedef int32_t (*HostGetFeatureResultProc)(void* context, const char* featureId,
                                            PropertyListSuite* params, PropertyListSuite* result);
typedef int32_t (*HostGetFeatureParametersProc)(void* context, const char* featureId,
                                                PropertyListSuite* params);
typedef int32_t (*HostGetProgressStatusSuiteProc)(void* context, HostProgressSuite** out);

struct PluginHostSuite {
  void* context;                                        // 0
  HostGetFeatureResultProc GetFeatureResult;            // 1
  void* reserved2;                                      // 2
  HostGetFeatureParametersProc GetFeatureParameters;    // 3
  void* reserved4;                                      // 4
  HostGetProgressStatusSuiteProc GetProgressStatusSuite; // 5
};

// The suite of one plug-in object: the object, then ten functions that each
// forward to one of its operations. Words the Parts call "word" are passed
// through unchanged as pointer-sized integers.
typedef void (*GetFeaturesProc)(void* plugin, const char*** frameIds, int32_t* frameCount,
                                const char*** requestIds, int32_t* requestCount);
typedef int32_t (*BeginFrameProcessingProcType)(void* plugin, const char** featureIds, int32_t idCount,
                                                PropertyListSuite** buffers, int32_t bufferCount);
typedef void (*EndFrameProcessingProcType)(void* plugin);
typedef int32_t (*SelectFrameFormatProcType)(void* plugin, PropertyListSuite** buffers, int32_t count);
typedef void (*GetExtraFeatureListProcType)(void* plugin, intptr_t* outWord, int32_t* outCount);
typedef void (*ProcessFrameProcType)(void* plugin, const MORV::RationalTime* frameTime, intptr_t word2,
                                     const void* const* frameData, const MORV::RationalTime* secondTime,
                                     intptr_t word5, intptr_t word6, void** outData, int32_t* outSizes);
typedef void (*GetFeatureSignatureProcType)(void* plugin, const char* featureId, int32_t* parameterKind,
                                            const void** parameterTemplate, int32_t* resultKind,
                                            const void** resultTemplate);
typedef int32_t (*DoFeatureAlgorithmRequestProcType)(void* plugin, const char* featureId, MediaDataSuite* media,
                                                     const void* parameterBytes, int32_t parameterSize,
                                                     void** resultBytes, int32_t* resultSize,
                                                     PluginHostSuite* host);
typedef int32_t (*ExtraOperationProcType)(void* plugin, intptr_t a, intptr_t b);

struct PluginSuite {
  void* plugin;                                                     // 0
  GetFeaturesProc GetProvidedFeaturesProc;                          // 1
  GetFeaturesProc GetRequiredFeaturesProc;                          // 2
  BeginFrameProcessingProcType BeginFrameProcessingProc;            // 3
  EndFrameProcessingProcType EndFrameProcessingProc;                // 4
  SelectFrameFormatProcType SelectFrameFormatProc;                  // 5
  GetExtraFeatureListProcType GetExtraFeatureListProc;              // 6
  ProcessFrameProcType ProcessFrameProc;                            // 7
  GetFeatureSignatureProcType GetFeatureSignatureProc;              // 8
  DoFeatureAlgorithmRequestProcType DoFeatureAlgorithmRequestProc;  // 9
  ExtraOperationProcType ExtraOperationProc;                        // 10
};

// Signature kinds of GetFeatureSignature.
static const int32_t kSignatureKindNone = 0;
static const int32_t kSignatureKindPropertyList = 3;

// The host's callbacks handed to the module.
typedef LogProcessorSuite* (*GetLogProcessorSuiteCallback)(void);
typedef void (*PluginErrorCallback)(void);

// The nine exports.
#define VEXLUNE_EXPORT __attribute__((visibility("default")))

VEXLUNE_EXPORT void WPluginInitialize_1(void* unused);
VEXLUNE_EXPORT void WPluginTerminate_1(void);
VEXLUNE_EXPORT void WPluginSetErrorCallback_1(PluginErrorCallback callback);
VEXLUNE_EXPORT void WPluginSetGetLogProcessorSuiteCallback_1(GetLogProcessorSuiteCallback getter);
VEXLUNE_EXPORT void WPluginGetSuite_1(intptr_t unused, void* plugin, PluginSuite* out);
VEXLUNE_EXPORT int32_t WPluginFactoryCreate_1(const char* featureId, void** out);
VEXLUNE_EXPORT void WPluginFactoryDestroy_1(void* plugin);
VEXLUNE_EXPORT int32_t WPluginFactoryGetInfo_1(const char* featureId, uint32_t* out);
VEXLUNE_EXPORT int32_t WPluginSDKVersion_1(void);

// The same nine as pointer types, for a host that looks them up with dlsym.
typedef void (*WPluginInitializeFn)(void*);
typedef void (*WPluginTerminateFn)(void);
typedef void (*WPluginSetErrorCallbackFn)(PluginErrorCallback);
typedef void (*WPluginSetGetLogProcessorSuiteCallbackFn)(GetLogProcessorSuiteCallback);
typedef void (*WPluginGetSuiteFn)(intptr_t, void*, PluginSuite*);
typedef int32_t (*WPluginFactoryCreateFn)(const char*, void**);
typedef void (*WPluginFactoryDestroyFn)(void*);
typedef int32_t (*WPluginFactoryGetInfoFn)(const char*, uint32_t*);
typedef int32_t (*WPluginSDKVersionFn)(void);

}  // extern "C"

static_assert(sizeof(void*) == 8, "the records are laid out for 8-byte pointers");
static_assert(sizeof(HostProgressSuite) == 5 * 8, "HostProgressSuite: five words");
static_assert(offsetof(HostProgressSuite, Poll) == 1 * 8, "Poll is word 1");
static_assert(offsetof(HostProgressSuite, Begin) == 2 * 8, "Begin is word 2");
static_assert(offsetof(HostProgressSuite, End) == 4 * 8, "End is word 4");
static_assert(sizeof(MediaDataSuite) == 15 * 8, "MediaDataSuite: fifteen words");
static_assert(offsetof(MediaDataSuite, ReadItem) == 2 * 8, "ReadItem is word 2");
static_assert(offsetof(MediaDataSuite, Seek) == 6 * 8, "Seek is word 6");
static_assert(offsetof(MediaDataSuite, GetItemDuration) == 8 * 8, "GetItemDuration is word 8");
static_assert(offsetof(MediaDataSuite, OpenData) == 11 * 8, "OpenData is word 11");
static_assert(offsetof(MediaDataSuite, GetFirstPosition) == 12 * 8, "GetFirstPosition is word 12");
static_assert(offsetof(MediaDataSuite, GetNextPosition) == 13 * 8, "GetNextPosition is word 13");
static_assert(offsetof(MediaDataSuite, HasData) == 14 * 8, "HasData is word 14");
static_assert(sizeof(PluginHostSuite) == 6 * 8, "PluginHostSuite: six words");
static_assert(offsetof(PluginHostSuite, GetFeatureResult) == 1 * 8, "GetFeatureResult is word 1");
static_assert(offsetof(PluginHostSuite, GetFeatureParameters) == 3 * 8, "GetFeatureParameters is word 3");
static_assert(offsetof(PluginHostSuite, GetProgressStatusSuite) == 5 * 8, "GetProgressStatusSuite is word 5");
static_assert(sizeof(PluginSuite) == 11 * 8, "PluginSuite: eleven words");
static_assert(offsetof(PluginSuite, GetProvidedFeaturesProc) == 1 * 8, "word 1");
static_assert(offsetof(PluginSuite, BeginFrameProcessingProc) == 3 * 8, "word 3");
static_assert(offsetof(PluginSuite, ProcessFrameProc) == 7 * 8, "word 7");
static_assert(offsetof(PluginSuite, DoFeatureAlgorithmRequestProc) == 9 * 8, "word 9");
static_assert(offsetof(PluginSuite, ExtraOperationProc) == 10 * 8, "word 10");

// The records defined by the foundation, as the host sees them.
static_assert(sizeof(MORV::LogEntry) == 1052, "LogEntry: 1052 bytes packed on 4");
static_assert(offsetof(MORV::LogEntry, mThreadID) == 1036 && offsetof(MORV::LogEntry, mStamp) == 1044,
              "LogEntry: the 64-bit fields stand on 4-byte boundaries");
static_assert(sizeof(DataCacheSuite) == 52, "DataCacheSuite: 52 bytes packed on 4");
static_assert(offsetof(DataCacheSuite, set) == 44, "DataCacheSuite: set callback at 44");
static_assert(sizeof(PropertyListSuite) == 4 * 8, "PropertyListSuite: four words");
static_assert(offsetof(PropertyListSuite, SetData) == 3 * 8, "PropertyListSuite: SetData is word 3");
static_assert(sizeof(LogProcessorSuite) == 2 * 8, "LogProcessorSuite: two words");
static_assert(offsetof(LogProcessorSuite, process) == 8, "LogProcessorSuite: process is word 1");
static_assert(sizeof(MORV::RationalTime) == 16, "RationalTime: value and scale");
