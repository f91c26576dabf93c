/* The host contract of the Vexlune face-finding module (Vexlune.so), for
 * hosts written in C or C++.
 *
 * A host opens the module with dlopen, looks up the nine exported functions
 * below with dlsym, calls WPluginInitialize_1 once, makes a plug-in object
 * per feature with WPluginFactoryCreate_1, gets the object's record of
 * functions with WPluginGetSuite_1 and calls through it; every list of
 * parameters and results crosses the boundary as the bytes of a property
 * list (the byte format is at the end of this header). WPluginTerminate_1
 * ends the module's use before dlclose. examples/find_faces.c is a complete
 * host of the single-image feature, examples/track_faces.c one of the
 * per-frame road with the face list and the grouping.
 *
 * The whole contract (every request and result key with its type, every
 * answer code, pixel layouts and coordinates, the per-frame blob, threading
 * and the ownership of every buffer) is docs/host-contract.md, installed as
 * share/doc/Vexlune/host-contract.md; the "section" notes below point into it.
 *
 * Every record is a sequence of pointer-sized words (8 bytes on x86-64) in
 * the order given; each function takes the record itself (for
 * PluginHostSuite its context word) as its first argument. DataCacheSuite
 * and VexluneLogEntry are packed on 4-byte boundaries.
 */
#ifndef VEXLUNE_HOST_H
#define VEXLUNE_HOST_H

#include <stddef.h>
#include <stdint.h>
#ifndef __cplusplus
#include <stdbool.h>
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Feature ids (section 1) ---------------------------------------- */

/* A still image in the request's parameters: "ImageData" (an encoded BMP,
 * JPEG or PNG file, or raw BGRA pixels with "Width" and "Height", bottom-up
 * unless "ImageOriginBottomLeft" is false); options such as "DetectorType"
 * (a model file name in the module's folder), "RotationStepAngleDeg"
 * (FLOAT64) with "RotationStepMaxCount" (SINT32), "FilterFalsePositives"
 * (BOOL). Keys, result and answers: section 5. */
#define VEXLUNE_FEATURE_SINGLE_IMAGE "zelbrin.vantrel.morv.zu.vexlune.lite"
/* The faces of each video frame (frame processing, section 6). Options of
 * BeginFrameProcessing: "SkipFrames" (frames skipped after each analysed
 * one), "DetectorType", "CacheDetectorData", and "SingleThreaded" (true:
 * each frame is searched on the thread that hands it over, for hosts that
 * drive several objects side by side; by default a frame is spread over the
 * module's threads). */
#define VEXLUNE_FEATURE_FRAME_FACES "zelbrin.vantrel.morv.kwo.vexlune.faces"
/* The faces of all stored frames, and their tracks within shots (requests:
 * sections 7 and 8). */
#define VEXLUNE_FEATURE_FACE_LIST "zelbrin.vantrel.morv.pim.vexlune.facelist"
#define VEXLUNE_FEATURE_FACE_GROUPING "zelbrin.vantrel.morv.pim.vexlune.facegrouping"

/* ---- Time ------------------------------------------------------------ */

/* A time of value / scale seconds (the module's MORV::RationalTime has this
 * layout; a module build names that class here instead). */
#ifndef VEXLUNE_HOST_TIME
typedef struct VexluneTime {
    int64_t value;
    int64_t scale;
} VexluneTime;
#define VEXLUNE_HOST_TIME VexluneTime
#endif

/* ---- Records the module's foundation defines ------------------------- */

#ifndef VEXLUNE_HOST_FOUNDATION_RECORDS_DEFINED
/* The record every property list carries. */
typedef struct PropertyListSuite PropertyListSuite;
struct PropertyListSuite {
    void* context;
    const void* (*GetData)(PropertyListSuite* suite);
    int32_t (*GetSize)(PropertyListSuite* suite);
    /* Replaces the list's content by a copy of the bytes; 0 on success. */
    int32_t (*SetData)(PropertyListSuite* suite, const void* bytes, int32_t size);
};

#pragma pack(push, 4)
/* A named block of bytes with a time stamp, filled by the host through set. */
typedef struct DataCacheSuite DataCacheSuite;
struct DataCacheSuite {
    void* context;
    const char* name;
    int64_t timeValue;
    int64_t timeScale;
    int32_t size;
    void* data;
    bool (*set)(DataCacheSuite* record, const VEXLUNE_HOST_TIME* time, const void* data, int32_t size,
                const char* name);
};

/* One entry of the module's log. */
typedef struct VexluneLogEntry {
    char message[1024]; /* NUL-terminated UTF-8 */
    uint32_t level;
    uint32_t reserved;
    uint32_t verbosity;
    uint64_t threadId;
    uint64_t stamp;
} VexluneLogEntry;
#pragma pack(pop)

/* The host's log processor; process answers 0. */
typedef struct LogProcessorSuite LogProcessorSuite;
struct LogProcessorSuite {
    void* context;
    int32_t (*process)(LogProcessorSuite* suite, const VexluneLogEntry* entry);
};
#endif /* VEXLUNE_HOST_FOUNDATION_RECORDS_DEFINED */

/* ---- The host's records ----------------------------------------------- */

typedef struct HostProgressSuite HostProgressSuite;
typedef int32_t (*HostProgressPollProc)(HostProgressSuite* record);
typedef int32_t (*HostProgressBeginProc)(HostProgressSuite* record, int32_t a, int32_t b, int32_t c, int32_t d);
typedef int32_t (*HostProgressEndProc)(HostProgressSuite* record);

/* The host's progress record. Words 0 and 3 are the host's own. */
struct HostProgressSuite {
    void* context;             /* 0: the host's own word */
    HostProgressPollProc Poll; /* 1: non-zero in the low byte asks to stop */
    HostProgressBeginProc Begin; /* 2: called with 1, 0, 2, 0 */
    void* reserved3;           /* 3: never called */
    HostProgressEndProc End;   /* 4 */
};

/* The per-item data the host stored for a medium (section 9.1). Words not
 * named are the host's own and never called by the module. */
typedef struct MediaDataSuite MediaDataSuite;
typedef bool (*MediaReadItemProc)(MediaDataSuite* record, DataCacheSuite* item);
typedef bool (*MediaSeekProc)(MediaDataSuite* record, const int64_t* position);
typedef double (*MediaGetItemDurationProc)(MediaDataSuite* record, int32_t* handle);
typedef int32_t (*MediaOpenDataProc)(MediaDataSuite* record, const char* featureId);
typedef int64_t (*MediaGetFirstPositionProc)(MediaDataSuite* record, int32_t* handle);
typedef int64_t (*MediaGetNextPositionProc)(MediaDataSuite* record, int32_t* handle, const int64_t* current);
typedef bool (*MediaHasDataProc)(MediaDataSuite* record, const char* featureId);

/* A position of all bits set: no further item. */
static const int64_t kMediaNoPosition = -1;

struct MediaDataSuite {
    void* context;                              /* 0: the host's own word */
    void* reserved1;                            /* 1 */
    MediaReadItemProc ReadItem;                 /* 2 */
    void* reserved3;                            /* 3 */
    void* reserved4;                            /* 4 */
    void* reserved5;                            /* 5 */
    MediaSeekProc Seek;                         /* 6 */
    void* reserved7;                            /* 7 */
    MediaGetItemDurationProc GetItemDuration;   /* 8 */
    void* reserved9;                            /* 9 */
    void* reserved10;                           /* 10 */
    MediaOpenDataProc OpenData;                 /* 11 */
    MediaGetFirstPositionProc GetFirstPosition; /* 12 */
    MediaGetNextPositionProc GetNextPosition;   /* 13 */
    MediaHasDataProc HasData;                   /* 14 */
};

/* The host's services for one request: other features' results and
 * parameters, and its progress record (section 9.2). A host without them
 * passes null. */
typedef int32_t (*HostGetFeatureResultProc)(void* context, const char* featureId, PropertyListSuite* params,
                                            PropertyListSuite* result);
typedef int32_t (*HostGetFeatureParametersProc)(void* context, const char* featureId, PropertyListSuite* params);
typedef int32_t (*HostGetProgressStatusSuiteProc)(void* context, HostProgressSuite** out);

typedef struct PluginHostSuite {
    void* context;                                         /* 0 */
    HostGetFeatureResultProc GetFeatureResult;             /* 1 */
    void* reserved2;                                       /* 2 */
    HostGetFeatureParametersProc GetFeatureParameters;     /* 3 */
    void* reserved4;                                       /* 4 */
    HostGetProgressStatusSuiteProc GetProgressStatusSuite; /* 5 */
} PluginHostSuite;

/* ---- The record of one plug-in object ---------------------------------- */

/* The object, then ten functions that each forward to one of its
 * operations (section 3). Words named "word" are passed through as
 * pointer-sized integers. */
typedef void (*GetFeaturesProc)(void* plugin, const char*** frameIds, int32_t* frameCount, const char*** requestIds,
                                int32_t* requestCount);
typedef int32_t (*BeginFrameProcessingProcType)(void* plugin, const char** featureIds, int32_t idCount,
                                                PropertyListSuite** buffers, int32_t bufferCount);
typedef void (*EndFrameProcessingProcType)(void* plugin);
/* The index of the first format list holding the key
 * "VideoFrame_PixelFormat_BGRA_4444_8u", whose SINT32 "width" and "height"
 * become the frame size; -1 for none (section 6.1). */
typedef int32_t (*SelectFrameFormatProcType)(void* plugin, PropertyListSuite** buffers, int32_t count);
typedef void (*GetExtraFeatureListProcType)(void* plugin, intptr_t* outWord, int32_t* outCount);
/* One frame (section 6.3): frameData[0] the pixels, bottom-up BGRA rows of
 * 4 x width bytes; word2, secondTime, word5 and word6 are not read. An
 * analysed frame hands out its blob (f64 seconds, i32 face count n, then
 * 36 bytes a face: i32 left, top, right, bottom in top-down pixels, f64
 * angle in radians, f64 confidence, i32 detector id) in outData[0] and
 * 12 + 36 n in outSizes[0]; a skipped frame a size of 0; a frame that failed
 * writes neither, so a host presets both with a sentinel. */
typedef void (*ProcessFrameProcType)(void* plugin, const VEXLUNE_HOST_TIME* frameTime, intptr_t word2,
                                     const void* const* frameData, const VEXLUNE_HOST_TIME* secondTime, intptr_t word5,
                                     intptr_t word6, void** outData, int32_t* outSizes);
typedef void (*GetFeatureSignatureProcType)(void* plugin, const char* featureId, int32_t* parameterKind,
                                            const void** parameterTemplate, int32_t* resultKind,
                                            const void** resultTemplate);
/* Answers 0 on success; *resultBytes and *resultSize then hold the result
 * list, owned by the object until its next request or its destruction. */
typedef int32_t (*DoFeatureAlgorithmRequestProcType)(void* plugin, const char* featureId, MediaDataSuite* media,
                                                     const void* parameterBytes, int32_t parameterSize,
                                                     void** resultBytes, int32_t* resultSize, PluginHostSuite* host);
typedef int32_t (*ExtraOperationProcType)(void* plugin, intptr_t a, intptr_t b);

typedef struct PluginSuite {
    void* plugin;                                                    /* 0 */
    GetFeaturesProc GetProvidedFeaturesProc;                         /* 1 */
    GetFeaturesProc GetRequiredFeaturesProc;                         /* 2 */
    BeginFrameProcessingProcType BeginFrameProcessingProc;           /* 3 */
    EndFrameProcessingProcType EndFrameProcessingProc;               /* 4 */
    SelectFrameFormatProcType SelectFrameFormatProc;                 /* 5 */
    GetExtraFeatureListProcType GetExtraFeatureListProc;             /* 6 */
    ProcessFrameProcType ProcessFrameProc;                           /* 7 */
    GetFeatureSignatureProcType GetFeatureSignatureProc;             /* 8 */
    DoFeatureAlgorithmRequestProcType DoFeatureAlgorithmRequestProc; /* 9 */
    ExtraOperationProcType ExtraOperationProc;                       /* 10 */
} PluginSuite;

/* Signature kinds of GetFeatureSignature. */
static const int32_t kSignatureKindNone = 0;
static const int32_t kSignatureKindPropertyList = 3;

/* ---- The nine exports ---------------------------------------------------- */

typedef LogProcessorSuite* (*GetLogProcessorSuiteCallback)(void);
typedef void (*PluginErrorCallback)(void);

#ifndef VEXLUNE_EXPORT
#define VEXLUNE_EXPORT __attribute__((visibility("default")))
#endif

VEXLUNE_EXPORT void WPluginInitialize_1(void* unused);
VEXLUNE_EXPORT void WPluginTerminate_1(void);
VEXLUNE_EXPORT void WPluginSetErrorCallback_1(PluginErrorCallback callback);
VEXLUNE_EXPORT void WPluginSetGetLogProcessorSuiteCallback_1(GetLogProcessorSuiteCallback getter);
/* Fills *out with the record of the object made by WPluginFactoryCreate_1. */
VEXLUNE_EXPORT void WPluginGetSuite_1(intptr_t unused, void* plugin, PluginSuite* out);
/* 0 with the new object in *out, or an error code. */
VEXLUNE_EXPORT int32_t WPluginFactoryCreate_1(const char* featureId, void** out);
VEXLUNE_EXPORT void WPluginFactoryDestroy_1(void* plugin);
VEXLUNE_EXPORT int32_t WPluginFactoryGetInfo_1(const char* featureId, uint32_t* out);
VEXLUNE_EXPORT int32_t WPluginSDKVersion_1(void);

/* The same nine as pointer types, for a host that looks them up with dlsym. */
typedef void (*WPluginInitializeFn)(void*);
typedef void (*WPluginTerminateFn)(void);
typedef void (*WPluginSetErrorCallbackFn)(PluginErrorCallback);
typedef void (*WPluginSetGetLogProcessorSuiteCallbackFn)(GetLogProcessorSuiteCallback);
typedef void (*WPluginGetSuiteFn)(intptr_t, void*, PluginSuite*);
typedef int32_t (*WPluginFactoryCreateFn)(const char*, void**);
typedef void (*WPluginFactoryDestroyFn)(void*);
typedef int32_t (*WPluginFactoryGetInfoFn)(const char*, uint32_t*);
typedef int32_t (*WPluginSDKVersionFn)(void);

/* ---- Property list bytes (section 4) --------------------------------------
 * A list is a packed little-endian sequence of entries with no header and no
 * padding. Each entry is a u32 tag = VEXLUNE_PLIST_BASE_TAG | type, then:
 *   CONTAINER   u32 length L, L bytes of children, then an END_MARKER entry
 *               of its own (L counts nested end markers, not its own)
 *   SINT32      i32                        (entry of 8 bytes)
 *   STRING, KEY u32 L = text bytes + 1, the text and its NUL
 *   BINARY      u32 L, then L bytes
 *   FLOAT64     IEEE-754 double, unaligned (12 bytes)
 *   END_MARKER  u32 VEXLUNE_PLIST_END_MARKER_VALUE (8 bytes)
 *   BOOL        4 bytes, the value 0 or 1 in the first (8 bytes)
 *   SINT64      i64, low word first (12 bytes)
 * A KEY entry names the entry right behind it. Lists the host makes for the
 * module use the base below; the module reads a foreign list's base from its
 * first word. */
#define VEXLUNE_PLIST_BASE_TAG 0x74AE9100u
#define VEXLUNE_PLIST_TYPE_MASK 63u
#define VEXLUNE_PLIST_END_MARKER_VALUE 0xAAAABBBBu
enum VexlunePropertyType {
    VEXLUNE_PLIST_CONTAINER = 0,
    VEXLUNE_PLIST_SINT32 = 2,
    VEXLUNE_PLIST_STRING = 4,
    VEXLUNE_PLIST_KEY = 5,
    VEXLUNE_PLIST_BINARY = 6,
    VEXLUNE_PLIST_FLOAT64 = 8,
    VEXLUNE_PLIST_END_MARKER = 9,
    VEXLUNE_PLIST_BOOL = 10,
    VEXLUNE_PLIST_SINT64 = 11
};

#ifdef __cplusplus
} /* extern "C" */
#define VEXLUNE_HOST_STATIC_ASSERT(what, why) static_assert(what, why)
#else
#define VEXLUNE_HOST_STATIC_ASSERT(what, why) _Static_assert(what, why)
#endif

/* The sizes the module was built with (x86-64). */
VEXLUNE_HOST_STATIC_ASSERT(sizeof(void*) == 8, "the records are laid out for 8-byte pointers");
VEXLUNE_HOST_STATIC_ASSERT(sizeof(HostProgressSuite) == 5 * 8, "HostProgressSuite: five words");
VEXLUNE_HOST_STATIC_ASSERT(sizeof(MediaDataSuite) == 15 * 8, "MediaDataSuite: fifteen words");
VEXLUNE_HOST_STATIC_ASSERT(sizeof(PluginHostSuite) == 6 * 8, "PluginHostSuite: six words");
VEXLUNE_HOST_STATIC_ASSERT(sizeof(PluginSuite) == 11 * 8, "PluginSuite: eleven words");
VEXLUNE_HOST_STATIC_ASSERT(sizeof(PropertyListSuite) == 4 * 8, "PropertyListSuite: four words");
VEXLUNE_HOST_STATIC_ASSERT(sizeof(DataCacheSuite) == 52, "DataCacheSuite: 52 bytes packed on 4");
VEXLUNE_HOST_STATIC_ASSERT(offsetof(DataCacheSuite, set) == 44, "DataCacheSuite: set at 44");
VEXLUNE_HOST_STATIC_ASSERT(sizeof(LogProcessorSuite) == 2 * 8, "LogProcessorSuite: two words");
VEXLUNE_HOST_STATIC_ASSERT(sizeof(VEXLUNE_HOST_TIME) == 16, "a time: value and scale");

#endif /* VEXLUNE_HOST_H */
