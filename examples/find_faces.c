/* find_faces: a small host of the Vexlune module in C. It loads Vexlune.so,
 * runs the single-image feature on a photo and prints one line per face:
 * "x y width height score", in pixels with rows counted from the top.
 *
 *   find_faces MODULE IMAGE [DETECTOR]
 *
 * MODULE is the path of Vexlune.so (its models lie beside it), IMAGE a BMP,
 * JPEG or PNG file, DETECTOR a model file name beside the module (default
 * Detector1.bin). Exit codes: 0 done, 1 bad arguments or files, 2 the
 * module failed. Build: cc find_faces.c $(pkg-config --cflags --libs vexlune)
 */
#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <vexlune/VexluneHost.h>

/* ---- Writing a property list ------------------------------------------- */

typedef struct Bytes {
    unsigned char* data;
    size_t size, capacity;
} Bytes;

static int Append(Bytes* b, const void* data, size_t size)
{
    if (b->size + size > b->capacity) {
        size_t capacity = b->capacity ? b->capacity : 256;
        while (capacity < b->size + size)
            capacity *= 2;
        unsigned char* grown = realloc(b->data, capacity);
        if (grown == NULL)
            return 0;
        b->data = grown;
        b->capacity = capacity;
    }
    memcpy(b->data + b->size, data, size);
    b->size += size;
    return 1;
}

static int AppendU32(Bytes* b, uint32_t v)
{
    unsigned char le[4] = {(unsigned char)v, (unsigned char)(v >> 8), (unsigned char)(v >> 16),
                           (unsigned char)(v >> 24)};
    return Append(b, le, 4);
}

/* A KEY or STRING entry. */
static int AppendText(Bytes* b, uint32_t type, const char* text)
{
    const size_t length = strlen(text) + 1;
    return AppendU32(b, VEXLUNE_PLIST_BASE_TAG | type) && AppendU32(b, (uint32_t)length) && Append(b, text, length);
}

static int AppendBinary(Bytes* b, const void* data, size_t size)
{
    return AppendU32(b, VEXLUNE_PLIST_BASE_TAG | VEXLUNE_PLIST_BINARY) && AppendU32(b, (uint32_t)size) &&
           Append(b, data, size);
}

/* ---- Reading a property list ------------------------------------------- */

static uint32_t ReadU32(const unsigned char* p)
{
    return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
}

/* The size of the entry at p (an entry's own bytes; a container's end
 * marker counts as an entry of its own), 0 when it does not fit. */
static size_t EntrySize(const unsigned char* p, size_t left)
{
    if (left < 8)
        return 0;
    size_t size = 8;
    switch (ReadU32(p) & VEXLUNE_PLIST_TYPE_MASK) {
    case VEXLUNE_PLIST_CONTAINER:
    case VEXLUNE_PLIST_STRING:
    case VEXLUNE_PLIST_KEY:
    case VEXLUNE_PLIST_BINARY:
        size = 8 + (size_t)ReadU32(p + 4);
        break;
    case VEXLUNE_PLIST_FLOAT64:
    case VEXLUNE_PLIST_SINT64:
        size = 12;
        break;
    default:
        break;
    }
    return size <= left ? size : 0;
}

/* Within [p, end): the value entry named key, or NULL. */
static const unsigned char* FindKey(const unsigned char* p, const unsigned char* end, const char* key)
{
    while (p < end) {
        const size_t size = EntrySize(p, (size_t)(end - p));
        if (size == 0)
            return NULL;
        const uint32_t type = ReadU32(p) & VEXLUNE_PLIST_TYPE_MASK;
        if (type == VEXLUNE_PLIST_KEY && strcmp((const char*)p + 8, key) == 0 && p + size < end)
            return p + size;
        p += size;
    }
    return NULL;
}

static int32_t ReadInt(const unsigned char* p, const unsigned char* end, const char* key)
{
    const unsigned char* v = FindKey(p, end, key);
    return v != NULL && (ReadU32(v) & VEXLUNE_PLIST_TYPE_MASK) == VEXLUNE_PLIST_SINT32 ? (int32_t)ReadU32(v + 4) : 0;
}

static double ReadDouble(const unsigned char* p, const unsigned char* end, const char* key)
{
    const unsigned char* v = FindKey(p, end, key);
    double d = 0.0;
    if (v != NULL && (ReadU32(v) & VEXLUNE_PLIST_TYPE_MASK) == VEXLUNE_PLIST_FLOAT64)
        memcpy(&d, v + 4, sizeof(d));
    return d;
}

/* Prints the faces of the single-image feature's result: key "frame", a
 * container with key "allRects", a container of "rects" containers. */
static int PrintFaces(const unsigned char* result, size_t size)
{
    const unsigned char* end = result + size;
    const unsigned char* frame = FindKey(result, end, "frame");
    if (frame == NULL)
        return 0; /* no face */
    const unsigned char* all = FindKey(frame + 8, frame + 8 + ReadU32(frame + 4), "allRects");
    if (all == NULL)
        return 0;
    int faces = 0;
    const unsigned char* p = all + 8;
    const unsigned char* allEnd = p + ReadU32(all + 4);
    while ((p = FindKey(p, allEnd, "rects")) != NULL) {
        const unsigned char* content = p + 8;
        const unsigned char* contentEnd = content + ReadU32(p + 4);
        const int32_t left = ReadInt(content, contentEnd, "blx");
        const int32_t top = ReadInt(content, contentEnd, "bly");
        printf("%d %d %d %d %.6f\n", left, top, ReadInt(content, contentEnd, "trx") - left,
               ReadInt(content, contentEnd, "try") - top, ReadDouble(content, contentEnd, "confidence"));
        ++faces;
        p = contentEnd;
    }
    return faces;
}

/* ---- The host ------------------------------------------------------------ */

/* The largest encoded image the module takes (1 GiB): a device or a pipe
 * that never ends is read no further. */
#define MAX_IMAGE_BYTES ((size_t)1 << 30)

static int ReadWholeFile(const char* path, Bytes* out)
{
    FILE* f = fopen(path, "rb");
    if (f == NULL)
        return 0;
    unsigned char buffer[65536];
    size_t n;
    int ok = 1;
    while (ok && (n = fread(buffer, 1, sizeof(buffer), f)) > 0)
        ok = out->size + n <= MAX_IMAGE_BYTES && Append(out, buffer, n);
    ok = ok && !ferror(f);
    fclose(f);
    return ok && out->size > 0;
}

int main(int argc, char** argv)
{
    if (argc < 3 || argc > 4) {
        fprintf(stderr, "usage: find_faces MODULE IMAGE [DETECTOR]\n");
        return 1;
    }
    Bytes image = {0};
    if (!ReadWholeFile(argv[2], &image)) {
        fprintf(stderr, "find_faces: cannot read %s (or it is empty or over 1 GiB)\n", argv[2]);
        return 1;
    }
    /* A name without a slash would make dlopen search the library path: it
     * names the file in the current folder. */
    char modulePath[4096];
    if (snprintf(modulePath, sizeof(modulePath), "%s%s", strchr(argv[1], '/') ? "" : "./", argv[1]) >=
        (int)sizeof(modulePath)) {
        fprintf(stderr, "find_faces: the module's path is too long\n");
        return 1;
    }
    void* module = dlopen(modulePath, RTLD_NOW | RTLD_LOCAL);
    if (module == NULL) {
        fprintf(stderr, "find_faces: %s\n", dlerror());
        return 1;
    }
    /* dlsym answers void*; POSIX lets it be converted to a function pointer. */
    WPluginInitializeFn initialize;
    WPluginTerminateFn terminate;
    WPluginFactoryCreateFn create;
    WPluginFactoryDestroyFn destroy;
    WPluginGetSuiteFn getSuite;
    *(void**)&initialize = dlsym(module, "WPluginInitialize_1");
    *(void**)&terminate = dlsym(module, "WPluginTerminate_1");
    *(void**)&create = dlsym(module, "WPluginFactoryCreate_1");
    *(void**)&destroy = dlsym(module, "WPluginFactoryDestroy_1");
    *(void**)&getSuite = dlsym(module, "WPluginGetSuite_1");
    if (!initialize || !terminate || !create || !destroy || !getSuite) {
        fprintf(stderr, "find_faces: %s lacks the module's exports\n", argv[1]);
        return 1;
    }

    initialize(NULL);
    int code = 2;
    void* plugin = NULL;
    const int32_t created = create(VEXLUNE_FEATURE_SINGLE_IMAGE, &plugin);
    if (created == 0 && plugin != NULL) {
        PluginSuite suite;
        getSuite(0, plugin, &suite);
        /* The parameters: the detector's file name and the encoded image. */
        Bytes params = {0};
        int ok = AppendText(&params, VEXLUNE_PLIST_KEY, "DetectorType") &&
                 AppendText(&params, VEXLUNE_PLIST_STRING, argc == 4 ? argv[3] : "Detector1.bin") &&
                 AppendText(&params, VEXLUNE_PLIST_KEY, "ImageData") && AppendBinary(&params, image.data, image.size);
        void* result = NULL;
        int32_t resultSize = 0;
        const int32_t answer = ok ? suite.DoFeatureAlgorithmRequestProc(suite.plugin, VEXLUNE_FEATURE_SINGLE_IMAGE,
                                                                        NULL, params.data, (int32_t)params.size,
                                                                        &result, &resultSize, NULL)
                                  : -1;
        if (answer == 0) {
            const int faces = PrintFaces((const unsigned char*)result, (size_t)resultSize);
            fprintf(stderr, "find_faces: %d faces in %s\n", faces, argv[2]);
            code = 0;
        } else {
            fprintf(stderr, "find_faces: the search failed (code %d)\n", (int)answer);
        }
        free(params.data);
        destroy(plugin); /* the result's bytes go with the object */
    } else {
        fprintf(stderr, "find_faces: the module has no single-image feature (code %d)\n", (int)created);
    }
    terminate();
    dlclose(module);
    free(image.data);
    return code;
}
