/* What the example hosts share: writing and reading the bytes of property
 * lists (the format is described at the end of VexluneHost.h), their command
 * line (--help, --version, --module) and the module's place in an install,
 * and loading the module's exports with dlopen and dlsym. Plain C11 with
 * POSIX (readlink: a host defines _POSIX_C_SOURCE 200809L before its first
 * include); every function is static inline, so a host includes this header
 * and uses what it needs.
 *
 * Lists read here come from the module: every entry's length is checked
 * against the bytes before it is followed, so a damaged list reads as
 * missing keys, never as a read past its end.
 */
#ifndef VEXLUNE_EXAMPLE_HOST_H
#define VEXLUNE_EXAMPLE_HOST_H

#include <dlfcn.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <unistd.h>

#include <vexlune/VexluneHost.h>

/* ---- Writing a property list ------------------------------------------- */

/* A growing block of bytes; at most INT32_MAX of them (a list's size is an
 * int32_t where it crosses the boundary). Starts as {0}. */
typedef struct Bytes {
    unsigned char* data;
    size_t size, capacity;
} Bytes;

static inline void FreeBytes(Bytes* b)
{
    free(b->data);
    b->data = NULL;
    b->size = b->capacity = 0;
}

/* 1 when appended, 0 without memory or past the size limit. */
static inline int Append(Bytes* b, const void* data, size_t size)
{
    if (size > (size_t)INT32_MAX - b->size)
        return 0;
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
    if (size > 0)
        memcpy(b->data + b->size, data, size);
    b->size += size;
    return 1;
}

static inline void StoreU32(unsigned char* p, uint32_t v)
{
    p[0] = (unsigned char)v;
    p[1] = (unsigned char)(v >> 8);
    p[2] = (unsigned char)(v >> 16);
    p[3] = (unsigned char)(v >> 24);
}

static inline int AppendU32(Bytes* b, uint32_t v)
{
    unsigned char le[4];
    StoreU32(le, v);
    return Append(b, le, 4);
}

static inline int AppendTag(Bytes* b, uint32_t type)
{
    return AppendU32(b, VEXLUNE_PLIST_BASE_TAG | type);
}

/* A KEY or STRING entry. */
static inline int AppendText(Bytes* b, uint32_t type, const char* text)
{
    const size_t length = strlen(text) + 1;
    return length <= (size_t)INT32_MAX && AppendTag(b, type) && AppendU32(b, (uint32_t)length) &&
           Append(b, text, length);
}

static inline int AppendKey(Bytes* b, const char* key)
{
    return AppendText(b, VEXLUNE_PLIST_KEY, key);
}

static inline int AppendBinary(Bytes* b, const void* data, size_t size)
{
    return size <= (size_t)INT32_MAX && AppendTag(b, VEXLUNE_PLIST_BINARY) && AppendU32(b, (uint32_t)size) &&
           Append(b, data, size);
}

/* key, then an SINT32, STRING, BOOL, FLOAT64 or SINT64 value. */
static inline int AppendInt32(Bytes* b, const char* key, int32_t value)
{
    return AppendKey(b, key) && AppendTag(b, VEXLUNE_PLIST_SINT32) && AppendU32(b, (uint32_t)value);
}

static inline int AppendString(Bytes* b, const char* key, const char* value)
{
    return AppendKey(b, key) && AppendText(b, VEXLUNE_PLIST_STRING, value);
}

static inline int AppendBool(Bytes* b, const char* key, int value)
{
    return AppendKey(b, key) && AppendTag(b, VEXLUNE_PLIST_BOOL) && AppendU32(b, value ? 1u : 0u);
}

static inline int AppendDouble(Bytes* b, const char* key, double value)
{
    unsigned char bits[8];
    memcpy(bits, &value, 8); /* the module's byte order: little-endian x86-64 */
    return AppendKey(b, key) && AppendTag(b, VEXLUNE_PLIST_FLOAT64) && Append(b, bits, 8);
}

static inline int AppendInt64(Bytes* b, const char* key, int64_t value)
{
    const uint64_t v = (uint64_t)value;
    return AppendKey(b, key) && AppendTag(b, VEXLUNE_PLIST_SINT64) && AppendU32(b, (uint32_t)v) &&
           AppendU32(b, (uint32_t)(v >> 32));
}

/* key and a CONTAINER entry whose length EndContainer fills in; *at is
 * where the container entry starts. */
static inline int BeginContainer(Bytes* b, const char* key, size_t* at)
{
    if (!AppendKey(b, key))
        return 0;
    *at = b->size;
    return AppendTag(b, VEXLUNE_PLIST_CONTAINER) && AppendU32(b, 0);
}

/* The container's length (its children, their end markers included), then
 * its own end marker. */
static inline int EndContainer(Bytes* b, size_t at)
{
    StoreU32(b->data + at + 4, (uint32_t)(b->size - (at + 8)));
    return AppendTag(b, VEXLUNE_PLIST_END_MARKER) && AppendU32(b, VEXLUNE_PLIST_END_MARKER_VALUE);
}

/* ---- Reading a property list ------------------------------------------- */

static inline uint32_t ReadU32(const unsigned char* p)
{
    return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
}

static inline uint32_t EntryType(const unsigned char* p)
{
    return ReadU32(p) & VEXLUNE_PLIST_TYPE_MASK;
}

/* The size of the entry at p (an entry's own bytes; a container's end
 * marker counts as an entry of its own), 0 when it does not fit. */
static inline size_t EntrySize(const unsigned char* p, size_t left)
{
    if (left < 8)
        return 0;
    size_t size = 8;
    switch (EntryType(p)) {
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

/* Within [p, end), one level of a list: the value entry named key (whole
 * within end), or NULL. */
static inline const unsigned char* FindKey(const unsigned char* p, const unsigned char* end, const char* key)
{
    const size_t keyLength = strlen(key) + 1;
    while (p < end) {
        const size_t size = EntrySize(p, (size_t)(end - p));
        if (size == 0)
            return NULL;
        if (EntryType(p) == VEXLUNE_PLIST_KEY && size == 8 + keyLength && memcmp(p + 8, key, keyLength) == 0) {
            const unsigned char* value = p + size;
            return value < end && EntrySize(value, (size_t)(end - value)) != 0 ? value : NULL;
        }
        p += size;
    }
    return NULL;
}

/* The children of the container named key within [p, end): 1 with
 * [*begin, *childEnd), 0 when there is none. */
static inline int FindContainer(const unsigned char* p, const unsigned char* end, const char* key,
                                const unsigned char** begin, const unsigned char** childEnd)
{
    const unsigned char* v = FindKey(p, end, key);
    if (v == NULL || EntryType(v) != VEXLUNE_PLIST_CONTAINER)
        return 0;
    *begin = v + 8;
    *childEnd = v + 8 + ReadU32(v + 4);
    return 1;
}

/* An SINT32 or FLOAT64 value: 1 with *out, 0 when key is missing or of
 * another type. */
static inline int ReadInt(const unsigned char* p, const unsigned char* end, const char* key, int32_t* out)
{
    const unsigned char* v = FindKey(p, end, key);
    if (v == NULL || EntryType(v) != VEXLUNE_PLIST_SINT32)
        return 0;
    *out = (int32_t)ReadU32(v + 4);
    return 1;
}

static inline int ReadDouble(const unsigned char* p, const unsigned char* end, const char* key, double* out)
{
    const unsigned char* v = FindKey(p, end, key);
    if (v == NULL || EntryType(v) != VEXLUNE_PLIST_FLOAT64)
        return 0;
    memcpy(out, v + 4, sizeof(*out));
    return 1;
}

/* ---- The command line ------------------------------------------------------ */

/* The version --version prints: the project's when built with it. */
#ifndef VEXLUNE_VERSION
#define VEXLUNE_VERSION "(built on its own)"
#endif

/* The module of an install relative to the program's folder, as vexlune-host
 * looks for it: bin/vexlune-find-faces loads lib/vexlune/Vexlune.so. */
#ifndef VEXLUNE_MODULE_FROM_BIN
#define VEXLUNE_MODULE_FROM_BIN "../lib/vexlune/Vexlune.so"
#endif

enum { kMaxArguments = 8, kMaxPath = 4096 };

typedef struct CommandLine {
    char module[kMaxPath];             /* --module PATH, else the installed module */
    const char* args[kMaxArguments];   /* the other arguments, in order */
    int count;
} CommandLine;

/* The installed module's path, from the program's own file (/proc/self/exe):
 * 1, or 0 when that file is not known or the path is too long. */
static inline int InstalledModulePath(char* out, size_t size)
{
    char self[kMaxPath];
    const ssize_t n = readlink("/proc/self/exe", self, sizeof(self) - 1);
    if (n <= 0)
        return 0;
    self[n] = '\0';
    char* slash = strrchr(self, '/');
    if (slash == NULL)
        return 0;
    *slash = '\0';
    return snprintf(out, size, "%s/%s", self, VEXLUNE_MODULE_FROM_BIN) < (int)size;
}

/* Reads the command line of program: --help prints usage on the standard
 * output and --version "PROGRAM VERSION" (answer 0); --module PATH names the
 * module (default: the installed one); the other arguments, from minArgs to
 * maxArgs of them, are kept in order. Answers -1 with *line filled in, 0 after
 * --help or --version, or usageCode after a message for a bad command line. */
static inline int ReadCommandLine(int argc, char** argv, const char* program, const char* usage, int minArgs,
                                  int maxArgs, int usageCode, CommandLine* line)
{
    memset(line, 0, sizeof(*line));
    for (int i = 1; i < argc; ++i) {
        if (strcmp(argv[i], "--help") == 0 || strcmp(argv[i], "-h") == 0) {
            fputs(usage, stdout);
            return 0;
        }
        if (strcmp(argv[i], "--version") == 0) {
            printf("%s %s\n", program, VEXLUNE_VERSION);
            return 0;
        }
    }
    const char* module = NULL;
    for (int i = 1; i < argc; ++i) {
        if (strcmp(argv[i], "--module") == 0) {
            if (i + 1 == argc) {
                fprintf(stderr, "%s: --module needs the module's path\ntry %s --help\n", program, program);
                return usageCode;
            }
            module = argv[++i];
        } else if (strncmp(argv[i], "--", 2) == 0) {
            fprintf(stderr, "%s: unknown option %s\ntry %s --help\n", program, argv[i], program);
            return usageCode;
        } else if (line->count == maxArgs || line->count == kMaxArguments) {
            fprintf(stderr, "%s: too many arguments\ntry %s --help\n", program, program);
            return usageCode;
        } else {
            line->args[line->count++] = argv[i];
        }
    }
    if (line->count < minArgs) {
        fprintf(stderr, "%s: too few arguments\ntry %s --help\n", program, program);
        return usageCode;
    }
    if (module != NULL ? snprintf(line->module, sizeof(line->module), "%s", module) >= (int)sizeof(line->module)
                       : !InstalledModulePath(line->module, sizeof(line->module))) {
        fprintf(stderr, "%s: cannot tell where the module is (give one with --module)\n", program);
        return usageCode;
    }
    return -1;
}

/* ---- The module ------------------------------------------------------------ */

typedef struct ModuleExports {
    void* handle; /* of dlopen */
    WPluginInitializeFn initialize;
    WPluginTerminateFn terminate;
    WPluginFactoryCreateFn create;
    WPluginFactoryDestroyFn destroy;
    WPluginGetSuiteFn getSuite;
} ModuleExports;

/* Opens the module at path and looks up the exports a host needs: 1, or 0
 * after a message naming the program. */
static inline int LoadModule(const char* program, const char* path, ModuleExports* m)
{
    memset(m, 0, sizeof(*m));
    /* A name without a slash would make dlopen search the library path: it
     * names the file in the current folder. */
    char modulePath[kMaxPath];
    if (snprintf(modulePath, sizeof(modulePath), "%s%s", strchr(path, '/') ? "" : "./", path) >=
        (int)sizeof(modulePath)) {
        fprintf(stderr, "%s: the module's path is too long\n", program);
        return 0;
    }
    if (access(modulePath, F_OK) != 0) {
        fprintf(stderr, "%s: no module at %s (give one with --module)\n", program, path);
        return 0;
    }
    m->handle = dlopen(modulePath, RTLD_NOW | RTLD_LOCAL);
    if (m->handle == NULL) {
        fprintf(stderr, "%s: %s\n", program, dlerror());
        return 0;
    }
    /* dlsym answers void*; POSIX lets it be converted to a function pointer. */
    *(void**)&m->initialize = dlsym(m->handle, "WPluginInitialize_1");
    *(void**)&m->terminate = dlsym(m->handle, "WPluginTerminate_1");
    *(void**)&m->create = dlsym(m->handle, "WPluginFactoryCreate_1");
    *(void**)&m->destroy = dlsym(m->handle, "WPluginFactoryDestroy_1");
    *(void**)&m->getSuite = dlsym(m->handle, "WPluginGetSuite_1");
    if (!m->initialize || !m->terminate || !m->create || !m->destroy || !m->getSuite) {
        fprintf(stderr, "%s: %s lacks the module's exports\n", program, path);
        dlclose(m->handle);
        m->handle = NULL;
        return 0;
    }
    return 1;
}

/* A plug-in object of the feature and its record: 0, or the factory's
 * answer (3: the module has no such feature). */
static inline int32_t CreateObject(const ModuleExports* m, const char* featureId, PluginSuite* suite)
{
    void* plugin = NULL;
    const int32_t answer = m->create(featureId, &plugin);
    if (answer != 0 || plugin == NULL)
        return answer != 0 ? answer : -1;
    m->getSuite(0, plugin, suite);
    return 0;
}

#endif /* VEXLUNE_EXAMPLE_HOST_H */
