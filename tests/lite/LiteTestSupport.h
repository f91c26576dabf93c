// Shared pieces of the single-image request tests: the request's parameter
// bytes (with binary entries, which the list cannot append with content), one
// request through the plug-in object, its result read back, and the
// photographs of the test data with their labelled faces.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "MORVFoundation/public/ImageBGRA32.h"
#include "MORVFoundation/public/PropertyList.h"
#include "MORVPlugin/Vexlune/source/Vexlune.h"
#include "MORVPlugin/api/source/PluginAPI.h"

namespace LiteTest {

inline constexpr char kLite[] = "zelbrin.vantrel.morv.zu.vexlune.lite";

// The parameters of a request: the list's own entries, then the binary
// entries in the order given.
class LiteParams {
public:
    MORV::PropertyList list;

    void String(const char* key, const char* value);
    void Bool(const char* key, bool value);
    void Binary(const char* key, const void* data, size_t size);
    std::vector<uint8_t> Bytes() const;

private:
    std::vector<std::pair<std::string, std::vector<uint8_t>>> mBinaries;
};

// A box in pixels, rows from the top of the picture.
struct Box {
    int32_t x, y, width, height;
};

struct LiteFace {
    Box box;                  // from "blx", "bly", "trx", "try"
    int32_t width, height;    // "width" and "height": the input image's size
    double confidence;
    double norm[4];           // "NormRect" blx, bly, trx, try
    double rotation, score;
};

struct LiteResult {
    int32_t answer = -1;
    bool untouched = false;   // the out-parameters kept their markers
    bool hasFrame = false;
    bool hasAllFaces = false;
    std::vector<LiteFace> faces;
};

// One lite request through DoFeatureAlgorithmRequest; hostSuite may be null.
LiteResult Request(MORV::VexlunePlugin& plugin, const LiteParams& params, PluginHostSuite* hostSuite = nullptr);

// Checks the two forms of every face against each other: the same count, and
// "NormRect" computed from the pixel rectangle and the image size.
void ExpectConsistentForms(const LiteResult& result);

// The bytes of a file; empty when it cannot be read.
std::vector<uint8_t> FileBytes(const std::string& path);

// A photograph of the test data, upright: rows top first, BGRA.
struct Picture {
    int32_t width = 0;
    int32_t height = 0;
    std::vector<uint8_t> pixels;
};
Picture LoadPicture(const std::string& name);
// The picture turned a quarter clockwise: (x, y) goes to (height - 1 - y, x).
Picture TurnClockwise(const Picture& picture);
// The box of the picture in the turned picture.
Box TurnClockwise(const Box& box, const Picture& picture);

// The labelled faces of a photograph (faces.txt of the test data).
std::vector<Box> LabelledFaces(const std::string& name);
// Intersection over union.
double Overlap(const Box& a, const Box& b);

// A shipped model (the build's compiled models) made visible in the module's
// folder, which for objects linked directly is the test program's folder,
// under a name of this process; removed at the end.
class ShippedModel {
public:
    explicit ShippedModel(const std::string& name);
    ~ShippedModel();
    ShippedModel(const ShippedModel&) = delete;
    ShippedModel& operator=(const ShippedModel&) = delete;

    // The plain file name, as "DetectorType" names it; empty when the model
    // could not be linked.
    const std::string& Name() const { return mName; }

private:
    std::string mName;
    std::string mPath;
};

} // namespace LiteTest
