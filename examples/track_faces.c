/* vexlune-track-faces: a per-frame host of the Vexlune module in C. It reads a
 * YUV4MPEG2 video (8-bit 4:2:0, as ffmpeg -f yuv4mpegpipe writes it), hands
 * every frame to the faces feature as bottom-up BGRA, keeps the per-frame
 * results as a host's media store would, then asks the face list and the
 * face grouping for the tracks, and prints one line per face of a track:
 *
 *   track frame x y width height rotation score
 *
 * track counts from 0; frame is the frame number; the box is in pixels with
 * rows counted from the top of the picture; rotation is the in-plane angle
 * in degrees; score the detector's confidence. The whole video is one shot
 * (this host has no scene-cut finder). A summary goes to stderr.
 *
 *   vexlune-track-faces [--module MODULE] VIDEO [SKIP [DETECTOR]]
 *
 * MODULE is the path of Vexlune.so (its models lie beside it; default: the
 * installed module, ../lib/vexlune/Vexlune.so from this program's folder),
 * VIDEO a YUV4MPEG2 file or "-" for the standard input, SKIP the frames left
 * out after each analysed one (default 0), DETECTOR a model file name beside
 * the module (default Detector1.bin). --help and --version answer and end.
 *
 * Exit codes: 0 done; 1 bad arguments; 2 the video cannot be read (no such
 * file, a damaged header, a frame cut off, frames too large, no frame);
 * 3 the module cannot be loaded or a call into it failed; 4 out of memory;
 * 5 the tracks cannot be written.
 * docs/host-contract.md describes every call made here.
 */
#define _POSIX_C_SOURCE 200809L /* readlink, for the installed module */

#include <errno.h>
#include <math.h>
#include <stdarg.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "example_host.h"

static const char kProgram[] = "vexlune-track-faces";

enum { kExitDone = 0, kExitUsage = 1, kExitVideo = 2, kExitModule = 3, kExitMemory = 4, kExitOutput = 5 };

/* The ids of other features whose data the grouping asks the host for. */
static const char kSceneCuts[] = "zelbrin.vantrel.oxv.pim.scenedetection.scenecuts";
static const char kHistogram[] = "zelbrin.vantrel.oxv.kwo.scenedetection.hsv_histogram";
static const char kMediaInfo[] = "zelbrin.vantrel.morv.kwo.basic_media_info";

/* Bounds on what the video may make this host allocate. */
enum { kMaxSide = 16384, kMaxHeaderLine = 4096 };
static const int64_t kMaxPixels = 64LL * 1024 * 1024; /* a frame's BGRA bytes stay below 2^31 */
static const int64_t kMaxFrames = 1LL << 24;
static const size_t kMaxStoredBytes = (size_t)1 << 30; /* all per-frame results together */

/* The output slots start as these before every ProcessFrame: slots that
 * still hold them afterwards mean the frame failed in the module. */
static const int32_t kSentinelSize = -1;
static char sSentinelByte;

/* A message after the program's name; answers code. */
__attribute__((format(printf, 2, 3))) static int Fail(int code, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    fputs("vexlune-track-faces: ", stderr);
    vfprintf(stderr, format, args);
    fputc('\n', stderr);
    va_end(args);
    return code;
}

/* ---- Reading the video ---------------------------------------------------- */

typedef struct Video {
    FILE* file;
    int32_t width, height;
    int64_t rateNum, rateDen; /* frames per second: rateNum / rateDen (25:1 when the header names none) */
    unsigned char* planes;    /* one frame's Y, U and V planes */
    size_t planeBytes;
} Video;

/* One line without its newline into line (at most limit bytes): 1, or 0 at
 * the end of the stream or for a longer line. *length is what was read. */
static int ReadLine(FILE* f, char* line, size_t limit, size_t* length)
{
    *length = 0;
    for (;;) {
        const int c = fgetc(f);
        if (c == EOF)
            return 0;
        if (c == '\n') {
            line[*length] = '\0';
            return 1;
        }
        if (*length >= limit)
            return 0;
        line[(*length)++] = (char)c;
    }
}

/* A positive decimal number of at most 9 digits filling [text, end). */
static int ParsePositive(const char* text, const char* end, int64_t* out)
{
    if (end <= text || end - text > 9)
        return 0;
    int64_t value = 0;
    for (const char* c = text; c < end; ++c) {
        if (*c < '0' || *c > '9')
            return 0;
        value = value * 10 + (*c - '0');
    }
    *out = value;
    return value > 0;
}

static int TokenIs(const char* text, const char* end, const char* word)
{
    const size_t n = strlen(word);
    return (size_t)(end - text) == n && memcmp(text, word, n) == 0;
}

/* The stream header: 0, or kExitVideo after a message. */
static int ReadVideoHeader(Video* v, const char* name)
{
    char line[kMaxHeaderLine + 1];
    size_t length = 0;
    if (!ReadLine(v->file, line, kMaxHeaderLine, &length) || strncmp(line, "YUV4MPEG2 ", 10) != 0)
        return Fail(kExitVideo, "%s is not a YUV4MPEG2 file", name);
    int64_t width = 0, height = 0;
    v->rateNum = 25;
    v->rateDen = 1;
    for (const char* at = line + 10; at < line + length;) {
        const char* end = memchr(at, ' ', (size_t)(line + length - at));
        if (end == NULL)
            end = line + length;
        const char* value = at + 1;
        switch (at == end ? ' ' : *at) {
        case 'W':
            if (!ParsePositive(value, end, &width))
                return Fail(kExitVideo, "bad frame width in the header of %s", name);
            break;
        case 'H':
            if (!ParsePositive(value, end, &height))
                return Fail(kExitVideo, "bad frame height in the header of %s", name);
            break;
        case 'F': {
            const char* colon = memchr(value, ':', (size_t)(end - value));
            if (colon == NULL || !ParsePositive(value, colon, &v->rateNum) || !ParsePositive(colon + 1, end, &v->rateDen))
                return Fail(kExitVideo, "bad frame rate in the header of %s", name);
            break;
        }
        case 'C':
            if (!TokenIs(value, end, "420") && !TokenIs(value, end, "420jpeg") && !TokenIs(value, end, "420paldv") &&
                !TokenIs(value, end, "420mpeg2"))
                return Fail(kExitVideo, "%s is not 8-bit 4:2:0", name);
            break;
        case 'I':
            if (!TokenIs(value, end, "p") && !TokenIs(value, end, "?"))
                return Fail(kExitVideo, "%s has interlaced frames", name);
            break;
        default: /* aspect, extensions */
            break;
        }
        at = end + 1;
    }
    if (width == 0 || height == 0)
        return Fail(kExitVideo, "the header of %s gives no frame size", name);
    if (width > kMaxSide || height > kMaxSide || width * height > kMaxPixels)
        return Fail(kExitVideo, "the frames of %s are too large", name);
    v->width = (int32_t)width;
    v->height = (int32_t)height;
    v->planeBytes = (size_t)(width * height + 2 * ((width + 1) / 2) * ((height + 1) / 2));
    v->planes = malloc(v->planeBytes);
    if (v->planes == NULL)
        return Fail(kExitMemory, "no memory for the frames of %s", name);
    return 0;
}

static uint8_t Clamp8(int32_t v)
{
    return (uint8_t)(v < 0 ? 0 : v > 255 ? 255 : v);
}

/* The next frame into bgra (width x height x 4 bytes): BGRA rows, the top
 * of the picture last in memory, converted with the BT.601 limited-range
 * matrix. 1: a frame; 0: the stream ended cleanly; else kExitVideo after a
 * message naming the frame. */
static int ReadFrame(Video* v, int64_t frame, unsigned char* bgra, const char* name)
{
    char line[kMaxHeaderLine + 1];
    size_t length = 0;
    if (!ReadLine(v->file, line, kMaxHeaderLine, &length)) {
        if (length == 0 && feof(v->file))
            return 0;
        fprintf(stderr, "vexlune-track-faces: %s ends inside the header of frame %lld\n", name, (long long)frame);
        return -kExitVideo;
    }
    if (strncmp(line, "FRAME", 5) != 0 || (length > 5 && line[5] != ' ')) {
        fprintf(stderr, "vexlune-track-faces: %s: damaged header of frame %lld\n", name, (long long)frame);
        return -kExitVideo;
    }
    const size_t got = fread(v->planes, 1, v->planeBytes, v->file);
    if (got != v->planeBytes) {
        fprintf(stderr, "vexlune-track-faces: %s ends inside frame %lld, after %zu of its %zu bytes%s%s\n", name,
                (long long)frame, got, v->planeBytes, ferror(v->file) ? ": " : "",
                ferror(v->file) ? strerror(errno) : "");
        return -kExitVideo;
    }
    const size_t w = (size_t)v->width, h = (size_t)v->height, cw = (w + 1) / 2, ch = (h + 1) / 2;
    const unsigned char* yPlane = v->planes;
    const unsigned char* uPlane = yPlane + w * h;
    const unsigned char* vPlane = uPlane + cw * ch;
    for (size_t y = 0; y < h; ++y) {
        unsigned char* row = bgra + (h - 1 - y) * w * 4;
        for (size_t x = 0; x < w; ++x) {
            const size_t c = (y / 2) * cw + x / 2;
            /* Coefficients times 1024; + 512 rounds the shift. */
            const int32_t luma = 1192 * ((int32_t)yPlane[y * w + x] - 16);
            const int32_t d = (int32_t)uPlane[c] - 128;
            const int32_t e = (int32_t)vPlane[c] - 128;
            row[4 * x + 0] = Clamp8((luma + 2066 * d + 512) >> 10);
            row[4 * x + 1] = Clamp8((luma - 401 * d - 833 * e + 512) >> 10);
            row[4 * x + 2] = Clamp8((luma + 1634 * e + 512) >> 10);
            row[4 * x + 3] = 255;
        }
    }
    return 1;
}

/* ---- A property list the module reads or fills ----------------------------- */

typedef struct HostList {
    PropertyListSuite suite; /* first: the record the module is handed */
    Bytes bytes;
} HostList;

static const void* HostListGetData(PropertyListSuite* s)
{
    return ((HostList*)s->context)->bytes.data;
}

static int32_t HostListGetSize(PropertyListSuite* s)
{
    return (int32_t)((HostList*)s->context)->bytes.size;
}

static int32_t HostListSetData(PropertyListSuite* s, const void* data, int32_t size)
{
    HostList* list = s->context;
    list->bytes.size = 0;
    return size < 0 || !Append(&list->bytes, data, (size_t)size) ? 13 : 0;
}

static void InitList(HostList* list)
{
    *list = (HostList){.suite = {list, HostListGetData, HostListGetSize, HostListSetData}};
}

/* ---- The host's store of one medium, and its records ---------------------- */

typedef struct Item {
    VexluneTime time;
    unsigned char* bytes;
    int32_t size;
} Item;

enum { kTrackNone = 0, kTrackFaces = 1, kTrackMediaInfo = 2 };

typedef struct Medium {
    MediaDataSuite media; /* first: context points here */
    PluginHostSuite services;
    HostProgressSuite progress;
    Item* faces; /* the faces feature's results of the analysed frames, in frame order */
    size_t faceCount, faceCapacity, storedBytes;
    Item info;                 /* the basic media info: FrameDuration and AssetEndTime */
    double frameDuration;      /* seconds */
    Bytes faceOptions;         /* the parameters the faces feature ran with */
    Bytes faceList;            /* the face list request's result */
    Bytes sceneCuts;           /* the scene-cut result: no cut */
    int32_t track;             /* the track whose position was handed out last */
    int64_t position;
} Medium;

static const Item* TrackItem(const Medium* m, int32_t track, int64_t position)
{
    if (track == kTrackFaces && position >= 0 && (size_t)position < m->faceCount)
        return &m->faces[position];
    if (track == kTrackMediaInfo && position == 0)
        return &m->info;
    return NULL;
}

static bool MediaHasData(MediaDataSuite* record, const char* featureId)
{
    const Medium* m = record->context;
    if (strcmp(featureId, VEXLUNE_FEATURE_FRAME_FACES) == 0)
        return m->faceCount > 0;
    /* The grouping asks whether the scene detection ran; this host stands in
     * for it with one shot (the scene-cut result below holds no cut). */
    return strcmp(featureId, kHistogram) == 0 || strcmp(featureId, kMediaInfo) == 0;
}

static int32_t MediaOpenData(MediaDataSuite* record, const char* featureId)
{
    (void)record;
    if (strcmp(featureId, VEXLUNE_FEATURE_FRAME_FACES) == 0)
        return kTrackFaces;
    return strcmp(featureId, kMediaInfo) == 0 ? kTrackMediaInfo : kTrackNone;
}

static int64_t MediaGetFirstPosition(MediaDataSuite* record, int32_t* handle)
{
    Medium* m = record->context;
    if (TrackItem(m, *handle, 0) == NULL)
        return kMediaNoPosition;
    m->track = *handle;
    return 0;
}

static int64_t MediaGetNextPosition(MediaDataSuite* record, int32_t* handle, const int64_t* current)
{
    Medium* m = record->context;
    if (*current < 0 || TrackItem(m, *handle, *current + 1) == NULL)
        return kMediaNoPosition;
    m->track = *handle;
    return *current + 1;
}

static bool MediaSeek(MediaDataSuite* record, const int64_t* position)
{
    Medium* m = record->context;
    if (TrackItem(m, m->track, *position) == NULL)
        return false;
    m->position = *position;
    return true;
}

/* The module's cache copies the item's bytes. */
static bool MediaReadItem(MediaDataSuite* record, DataCacheSuite* item)
{
    Medium* m = record->context;
    const Item* stored = TrackItem(m, m->track, m->position);
    if (stored == NULL || item->set == NULL)
        return false;
    return item->set(item, &stored->time, stored->bytes, stored->size,
                     m->track == kTrackFaces ? VEXLUNE_FEATURE_FRAME_FACES : kMediaInfo);
}

static double MediaGetItemDuration(MediaDataSuite* record, int32_t* handle)
{
    (void)handle;
    return ((Medium*)record->context)->frameDuration;
}

/* Fills the module's list with the bytes (a list of fewer than 4 bytes is
 * no list: the module's list stays empty). */
static int32_t FillList(PropertyListSuite* list, const Bytes* bytes)
{
    if (list == NULL || list->SetData == NULL || bytes->size < 4)
        return 0;
    return list->SetData(list, bytes->data, (int32_t)bytes->size);
}

static int32_t HostGetFeatureResult(void* context, const char* featureId, PropertyListSuite* params,
                                    PropertyListSuite* result)
{
    Medium* m = context;
    (void)params; /* the results were made without parameters */
    if (strcmp(featureId, VEXLUNE_FEATURE_FACE_LIST) == 0)
        return FillList(result, &m->faceList);
    if (strcmp(featureId, kSceneCuts) == 0)
        return FillList(result, &m->sceneCuts);
    return 3; /* not stored */
}

static int32_t HostGetFeatureParameters(void* context, const char* featureId, PropertyListSuite* params)
{
    Medium* m = context;
    if (strcmp(featureId, VEXLUNE_FEATURE_FRAME_FACES) != 0)
        return 3;
    return FillList(params, &m->faceOptions);
}

static int32_t ProgressPoll(HostProgressSuite* record)
{
    (void)record;
    return 0; /* never asks to stop */
}

static int32_t ProgressBegin(HostProgressSuite* record, int32_t a, int32_t b, int32_t c, int32_t d)
{
    (void)record, (void)a, (void)b, (void)c, (void)d;
    return 0;
}

static int32_t ProgressEnd(HostProgressSuite* record)
{
    (void)record;
    return 0;
}

static int32_t HostGetProgressStatusSuite(void* context, HostProgressSuite** out)
{
    *out = &((Medium*)context)->progress;
    return 0;
}

static void InitMedium(Medium* m)
{
    *m = (Medium){
        .media = {.context = m,
                  .ReadItem = MediaReadItem,
                  .Seek = MediaSeek,
                  .GetItemDuration = MediaGetItemDuration,
                  .OpenData = MediaOpenData,
                  .GetFirstPosition = MediaGetFirstPosition,
                  .GetNextPosition = MediaGetNextPosition,
                  .HasData = MediaHasData},
        .services = {m, HostGetFeatureResult, NULL, HostGetFeatureParameters, NULL, HostGetProgressStatusSuite},
        .progress = {m, ProgressPoll, ProgressBegin, NULL, ProgressEnd},
        .track = kTrackNone,
        .position = -1,
    };
}

static void FreeMedium(Medium* m)
{
    for (size_t i = 0; i < m->faceCount; ++i)
        free(m->faces[i].bytes);
    free(m->faces);
    free(m->info.bytes);
    FreeBytes(&m->faceOptions);
    FreeBytes(&m->faceList);
    FreeBytes(&m->sceneCuts);
}

/* A copy of the frame's result (it is the module's until its next call):
 * 1, or 0 past the store's bounds or without memory. */
static int StoreFaces(Medium* m, VexluneTime time, const void* data, int32_t size)
{
    if ((size_t)size > kMaxStoredBytes - m->storedBytes)
        return 0;
    if (m->faceCount == m->faceCapacity) {
        const size_t capacity = m->faceCapacity ? 2 * m->faceCapacity : 64;
        Item* grown = realloc(m->faces, capacity * sizeof(Item));
        if (grown == NULL)
            return 0;
        m->faces = grown;
        m->faceCapacity = capacity;
    }
    unsigned char* bytes = malloc((size_t)size);
    if (bytes == NULL)
        return 0;
    memcpy(bytes, data, (size_t)size);
    m->faces[m->faceCount++] = (Item){time, bytes, size};
    m->storedBytes += (size_t)size;
    return 1;
}

/* ---- The roads through the module ------------------------------------------ */

typedef struct Run {
    const char* name; /* the video's */
    int32_t skip;
    const char* detector;
    int64_t frames; /* frames read */
    int64_t analysed;
} Run;

/* The per-frame road: every frame of the video through one faces object,
 * the analysed frames' results stored in m. 0 or an exit code. */
static int ProcessVideo(const ModuleExports* module, Video* video, Medium* m, Run* run)
{
    PluginSuite faces;
    const int32_t created = CreateObject(module, VEXLUNE_FEATURE_FRAME_FACES, &faces);
    if (created != 0) {
        fprintf(stderr, "vexlune-track-faces: the module has no faces feature (code %d)\n", (int)created);
        return kExitModule;
    }
    int code = kExitDone;
    HostList format, options;
    InitList(&format);
    InitList(&options);
    unsigned char* bgra = NULL;
    size_t rate = 0, inner = 0;
    /* The frame format: BGRA of the video's size and rate. */
    int ok = AppendInt32(&format.bytes, "VideoFrame_PixelFormat_BGRA_4444_8u", 1) &&
             AppendInt32(&format.bytes, "width", video->width) && AppendInt32(&format.bytes, "height", video->height) &&
             BeginContainer(&format.bytes, "framerate", &rate) && BeginContainer(&format.bytes, "rate", &inner) &&
             AppendInt64(&format.bytes, "Nom", video->rateNum) && AppendInt64(&format.bytes, "Denom", video->rateDen) &&
             EndContainer(&format.bytes, inner) && EndContainer(&format.bytes, rate);
    /* The options, kept for the grouping, which asks what the faces ran with. */
    ok = ok && AppendInt32(&options.bytes, "SkipFrames", run->skip) &&
         AppendString(&options.bytes, "DetectorType", run->detector) &&
         AppendBool(&options.bytes, "CacheDetectorData", 1) && Append(&m->faceOptions, options.bytes.data, options.bytes.size);
    bgra = ok ? malloc((size_t)video->width * (size_t)video->height * 4) : NULL;
    if (bgra == NULL) {
        code = Fail(kExitMemory, "no memory for the frames of %s", run->name);
        goto done;
    }
    PropertyListSuite* formats[1] = {&format.suite};
    const int32_t chosen = faces.SelectFrameFormatProc(faces.plugin, formats, 1);
    if (chosen != 0) {
        fprintf(stderr, "vexlune-track-faces: the faces feature takes no BGRA frames (answer %d)\n", (int)chosen);
        code = kExitModule;
        goto done;
    }
    const char* ids[1] = {VEXLUNE_FEATURE_FRAME_FACES};
    PropertyListSuite* buffers[1] = {&options.suite};
    const int32_t begun = faces.BeginFrameProcessingProc(faces.plugin, ids, 1, buffers, 1);
    if (begun != 0) {
        fprintf(stderr, "vexlune-track-faces: the faces feature cannot start with %s (code %d)\n", run->detector,
                (int)begun);
        code = kExitModule;
        goto done;
    }
    for (;;) {
        const int read = ReadFrame(video, run->frames, bgra, run->name);
        if (read <= 0) {
            code = -read;
            break;
        }
        if (run->frames >= kMaxFrames) {
            code = Fail(kExitVideo, "%s has more frames than this host keeps", run->name);
            break;
        }
        const VexluneTime time = {run->frames * video->rateDen, video->rateNum};
        const void* frameData[1] = {bgra};
        void* outData[1] = {&sSentinelByte};
        int32_t outSizes[1] = {kSentinelSize};
        faces.ProcessFrameProc(faces.plugin, &time, 0, frameData, &time, 0, 0, outData, outSizes);
        if (outData[0] == &sSentinelByte || outSizes[0] == kSentinelSize) {
            fprintf(stderr, "vexlune-track-faces: the module failed on frame %lld\n", (long long)run->frames);
            code = kExitModule;
            break;
        }
        ++run->frames;
        if (outSizes[0] == 0)
            continue; /* a skipped frame */
        int32_t count = -1;
        if (outData[0] != NULL && outSizes[0] >= 12)
            memcpy(&count, (const unsigned char*)outData[0] + 8, 4);
        if (count < 0 || (int64_t)outSizes[0] != 12 + 36 * (int64_t)count) {
            fprintf(stderr, "vexlune-track-faces: frame %lld: a result of %d bytes is no face record\n",
                    (long long)(run->frames - 1), (int)outSizes[0]);
            code = kExitModule;
            break;
        }
        if (!StoreFaces(m, time, outData[0], outSizes[0])) {
            code = Fail(kExitMemory, "no room for the faces of %s", run->name);
            break;
        }
        ++run->analysed;
    }
    faces.EndFrameProcessingProc(faces.plugin);
    if (code == kExitDone && run->frames == 0)
        code = Fail(kExitVideo, "%s holds no frame", run->name);
done:
    module->destroy(faces.plugin);
    free(bgra);
    FreeBytes(&format.bytes);
    FreeBytes(&options.bytes);
    return code;
}

/* What the host knows of the medium once every frame is read. */
static int DescribeMedium(Medium* m, const Video* video, int64_t frames)
{
    m->frameDuration = (double)video->rateDen / (double)video->rateNum;
    Bytes info = {0};
    size_t cuts = 0;
    if (!AppendDouble(&info, "FrameDuration", m->frameDuration) ||
        !AppendDouble(&info, "AssetEndTime", (double)(frames - 1) * m->frameDuration) ||
        !BeginContainer(&m->sceneCuts, "sceneCuts", &cuts) || !EndContainer(&m->sceneCuts, cuts)) {
        FreeBytes(&info);
        return Fail(kExitMemory, "%s", "no memory for the medium's description");
    }
    m->info = (Item){{0, video->rateNum}, info.data, (int32_t)info.size};
    return kExitDone;
}

/* A request on a new object of the feature; the result is copied into out
 * (it is the object's, and goes with it). 0 or an exit code. */
static int Request(const ModuleExports* module, const char* featureId, Medium* m, const Bytes* params, Bytes* out)
{
    PluginSuite suite;
    const int32_t created = CreateObject(module, featureId, &suite);
    if (created != 0) {
        fprintf(stderr, "vexlune-track-faces: the module has no feature %s (code %d)\n", featureId, (int)created);
        return kExitModule;
    }
    void* result = NULL;
    int32_t size = 0;
    const int32_t answer = suite.DoFeatureAlgorithmRequestProc(suite.plugin, featureId, &m->media,
                                                               params != NULL ? params->data : NULL,
                                                               params != NULL ? (int32_t)params->size : 0, &result,
                                                               &size, &m->services);
    int code = kExitDone;
    out->size = 0;
    if (answer != 0) {
        fprintf(stderr, "vexlune-track-faces: the request %s failed (code %d)\n", featureId, (int)answer);
        code = kExitModule;
    } else if (size > 0 && (result == NULL || !Append(out, result, (size_t)size))) {
        code = Fail(kExitMemory, "no memory for the result of %s", featureId);
    }
    module->destroy(suite.plugin);
    return code;
}

/* Prints the grouping's result: one "facePath" container a track, holding
 * "allRects", a container of "rects" containers, one a face. */
static size_t PrintTracks(const Bytes* result, double frameDuration)
{
    const unsigned char* p = result->data;
    const unsigned char* end = result->data + result->size;
    const unsigned char *path, *pathEnd, *face, *allEnd, *rect, *rectEnd;
    size_t tracks = 0;
    while (p != NULL && FindContainer(p, end, "facePath", &path, &pathEnd)) {
        if (FindContainer(path, pathEnd, "allRects", &face, &allEnd)) {
            while (FindContainer(face, allEnd, "rects", &rect, &rectEnd)) {
                int32_t blx = 0, bly = 0, trx = 0, try_ = 0;
                double angle = 0.0, confidence = 0.0, time = 0.0;
                ReadInt(rect, rectEnd, "blx", &blx);
                ReadInt(rect, rectEnd, "bly", &bly);
                ReadInt(rect, rectEnd, "trx", &trx);
                ReadInt(rect, rectEnd, "try", &try_);
                ReadDouble(rect, rectEnd, "angle", &angle);
                ReadDouble(rect, rectEnd, "confidence", &confidence);
                ReadDouble(rect, rectEnd, "timeCode", &time);
                printf("%zu %.0f %d %d %d %d %.4f %.8f\n", tracks, floor(time / frameDuration + 0.5), blx, bly,
                       trx - blx, try_ - bly, angle * 57.29577951308232, confidence);
                face = rectEnd;
            }
        }
        ++tracks;
        p = pathEnd;
    }
    return tracks;
}

/* The face list of the stored frames, then the tracks. 0 or an exit code. */
static int GroupFaces(const ModuleExports* module, Medium* m, const Run* run)
{
    int code = Request(module, VEXLUNE_FEATURE_FACE_LIST, m, NULL, &m->faceList);
    if (code != kExitDone)
        return code;
    Bytes params = {0};
    Bytes tracks = {0};
    if (!AppendInt32(&params, "SkipFrames", run->skip) || !AppendString(&params, "DetectorType", run->detector))
        code = Fail(kExitMemory, "%s", "no memory for the grouping's parameters");
    if (code == kExitDone)
        code = Request(module, VEXLUNE_FEATURE_FACE_GROUPING, m, &params, &tracks);
    if (code == kExitDone) {
        const size_t count = PrintTracks(&tracks, m->frameDuration);
        if (fflush(stdout) != 0 || ferror(stdout))
            code = Fail(kExitOutput, "%s", "the tracks cannot be written");
        fprintf(stderr, "vexlune-track-faces: %s: %lld frames, %lld analysed, %zu tracks\n", run->name,
                (long long)run->frames, (long long)run->analysed, count);
    }
    FreeBytes(&params);
    FreeBytes(&tracks);
    return code;
}

static const char kUsage[] =
    "usage: vexlune-track-faces [--module MODULE] VIDEO [SKIP [DETECTOR]]\n"
    "Finds the faces of a YUV4MPEG2 video (8-bit 4:2:0) frame by frame with the Vexlune module,\n"
    "groups them into tracks (the whole video as one shot) and prints one line per face of a\n"
    "track: track frame x y width height rotation score. A summary goes to the standard error.\n"
    "  VIDEO      a YUV4MPEG2 file, - for the standard input\n"
    "  SKIP       frames left out after each analysed one (default 0)\n"
    "  DETECTOR   a model file name beside the module (default Detector1.bin)\n"
    "  --module   the module, Vexlune.so (default: the installed one,\n"
    "             " VEXLUNE_MODULE_FROM_BIN " from this program's folder)\n"
    "  --help     this text; --version the program's version\n"
    "Exit codes: 0 done; 1 bad arguments; 2 the video cannot be read; 3 the module cannot be\n"
    "loaded or a call into it failed; 4 out of memory; 5 the tracks cannot be written.\n";

int main(int argc, char** argv)
{
    CommandLine line;
    const int answered = ReadCommandLine(argc, argv, kProgram, kUsage, 1, 3, kExitUsage, &line);
    if (answered >= 0)
        return answered;
    const char* videoPath = line.args[0];
    Run run = {videoPath, 0, line.count == 3 ? line.args[2] : "Detector1.bin", 0, 0};
    if (line.count >= 2) {
        char* end = NULL;
        errno = 0;
        const long skip = strtol(line.args[1], &end, 10);
        if (errno != 0 || end == line.args[1] || *end != '\0' || skip < 0 || skip > 1000000)
            return Fail(kExitUsage, "SKIP must be a number of frames from 0 to 1000000, not \"%s\"", line.args[1]);
        run.skip = (int32_t)skip;
    }
    Video video = {0};
    video.file = strcmp(videoPath, "-") == 0 ? stdin : fopen(videoPath, "rb");
    if (video.file == NULL) {
        fprintf(stderr, "vexlune-track-faces: cannot open %s: %s\n", videoPath, strerror(errno));
        return kExitVideo;
    }
    int code = ReadVideoHeader(&video, videoPath);
    ModuleExports module = {0};
    if (code == kExitDone && !LoadModule(kProgram, line.module, &module))
        code = kExitModule;
    if (code == kExitDone) {
        module.initialize(NULL);
        Medium medium;
        InitMedium(&medium);
        code = ProcessVideo(&module, &video, &medium, &run);
        if (code == kExitDone)
            code = DescribeMedium(&medium, &video, run.frames);
        if (code == kExitDone)
            code = GroupFaces(&module, &medium, &run);
        FreeMedium(&medium);
        module.terminate();
        dlclose(module.handle);
    }
    if (video.file != stdin)
        fclose(video.file);
    free(video.planes);
    return code;
}
