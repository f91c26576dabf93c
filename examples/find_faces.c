/* vexlune-find-faces: a small host of the Vexlune module in C. It loads
 * Vexlune.so, runs the single-image feature on a photo and prints one line
 * per face: "x y width height score", in pixels with rows counted from the
 * top.
 *
 *   vexlune-find-faces [--module MODULE] IMAGE [DETECTOR]
 *
 * MODULE is the path of Vexlune.so (its models lie beside it; default: the
 * installed module, ../lib/vexlune/Vexlune.so from this program's folder),
 * IMAGE a BMP, JPEG or PNG file, DETECTOR a model file name beside the module
 * (default Detector1.bin). --help and --version answer and end. Exit codes:
 * 0 done, 1 bad arguments or files, 2 the module failed.
 * Build: cc find_faces.c $(pkg-config --cflags --libs vexlune)
 */
#define _POSIX_C_SOURCE 200809L /* readlink, for the installed module */

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "example_host.h"

/* Prints the faces of the single-image feature's result: key "frame", a
 * container with key "allRects", a container of "rects" containers. */
static int PrintFaces(const unsigned char* result, size_t size)
{
    const unsigned char* end = result + size;
    const unsigned char *frame, *frameEnd, *p, *allEnd;
    if (!FindContainer(result, end, "frame", &frame, &frameEnd))
        return 0; /* no face */
    if (!FindContainer(frame, frameEnd, "allRects", &p, &allEnd))
        return 0;
    int faces = 0;
    const unsigned char *content, *contentEnd;
    while (FindContainer(p, allEnd, "rects", &content, &contentEnd)) {
        int32_t left = 0, top = 0, right = 0, bottom = 0;
        double confidence = 0.0;
        ReadInt(content, contentEnd, "blx", &left);
        ReadInt(content, contentEnd, "bly", &top);
        ReadInt(content, contentEnd, "trx", &right);
        ReadInt(content, contentEnd, "try", &bottom);
        ReadDouble(content, contentEnd, "confidence", &confidence);
        printf("%d %d %d %d %.6f\n", left, top, right - left, bottom - top, confidence);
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

static const char kProgram[] = "vexlune-find-faces";

static const char kUsage[] =
    "usage: vexlune-find-faces [--module MODULE] IMAGE [DETECTOR]\n"
    "Finds the faces of a photo with the Vexlune module's single-image feature and prints\n"
    "one line per face: x y width height score (pixels, rows counted from the top).\n"
    "  IMAGE      a BMP, JPEG or PNG file\n"
    "  DETECTOR   a model file name beside the module (default Detector1.bin)\n"
    "  --module   the module, Vexlune.so (default: the installed one,\n"
    "             " VEXLUNE_MODULE_FROM_BIN " from this program's folder)\n"
    "  --help     this text; --version the program's version\n"
    "Exit codes: 0 done, 1 bad arguments or files, 2 the module failed.\n";

int main(int argc, char** argv)
{
    CommandLine line;
    const int answered = ReadCommandLine(argc, argv, kProgram, kUsage, 1, 2, 1, &line);
    if (answered >= 0)
        return answered;
    const char* imagePath = line.args[0];
    Bytes image = {0};
    if (!ReadWholeFile(imagePath, &image)) {
        fprintf(stderr, "%s: cannot read %s (or it is empty or over 1 GiB)\n", kProgram, imagePath);
        return 1;
    }
    ModuleExports module;
    if (!LoadModule(kProgram, line.module, &module)) {
        free(image.data);
        return 1;
    }
    module.initialize(NULL);
    int code = 2;
    PluginSuite suite;
    const int32_t created = CreateObject(&module, VEXLUNE_FEATURE_SINGLE_IMAGE, &suite);
    if (created == 0) {
        /* The parameters: the detector's file name and the encoded image. */
        Bytes params = {0};
        int ok = AppendString(&params, "DetectorType", line.count == 2 ? line.args[1] : "Detector1.bin") &&
                 AppendKey(&params, "ImageData") && AppendBinary(&params, image.data, image.size);
        void* result = NULL;
        int32_t resultSize = 0;
        const int32_t answer = ok ? suite.DoFeatureAlgorithmRequestProc(suite.plugin, VEXLUNE_FEATURE_SINGLE_IMAGE,
                                                                        NULL, params.data, (int32_t)params.size,
                                                                        &result, &resultSize, NULL)
                                  : -1;
        if (answer == 0) {
            const int faces = PrintFaces((const unsigned char*)result, (size_t)resultSize);
            fprintf(stderr, "%s: %d faces in %s\n", kProgram, faces, imagePath);
            code = 0;
        } else {
            fprintf(stderr, "%s: the search failed (code %d)\n", kProgram, (int)answer);
        }
        FreeBytes(&params);
        module.destroy(suite.plugin); /* the result's bytes go with the object */
    } else {
        fprintf(stderr, "%s: the module has no single-image feature (code %d)\n", kProgram, (int)created);
    }
    module.terminate();
    dlclose(module.handle);
    FreeBytes(&image);
    return code;
}
