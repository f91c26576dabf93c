// Shared pieces of the single-image request tests over the plug-in object:
// one request and its result read back, the shipped model in the module's
// folder, and photographs turned a quarter. The photographs themselves come
// from the end-to-end tests' photo support, the parameter bytes from the
// host stand-in.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "MORVFoundation/public/PropertyList.h"
#include "MORVPlugin/Vexlune/source/Vexlune.h"
#include "MORVPlugin/api/source/PluginAPI.h"
#include "tests/e2e/PhotoSupport.h"

namespace LiteTest {

using e2e::Box;
using e2e::Frame;

inline constexpr char kLite[] = "zelbrin.vantrel.morv.zu.vexlune.lite";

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

    std::vector<Box> Boxes() const;
};

// One lite request through DoFeatureAlgorithmRequest; hostSuite may be null.
LiteResult Request(MORV::VexlunePlugin& plugin, const std::vector<uint8_t>& params,
                   PluginHostSuite* hostSuite = nullptr);

// Checks the two forms of every face against each other: "NormRect" computed
// from the pixel rectangle and the image size, clamped rectangles, rotation
// 0 and the score equal to the confidence.
void ExpectConsistentForms(const LiteResult& result);

// A frame turned a quarter clockwise: picture point (x, y) goes to
// (height - 1 - y, x); the layout stays bottom-up.
Frame TurnClockwise(const Frame& frame);
// The box of the frame's picture in the turned picture.
Box TurnClockwise(const Box& box, const Frame& frame);
// The same pixels with the rows in the other order (top of the picture first).
std::vector<uint8_t> FlipRows(const Frame& frame);

// A shipped model (the build's compiled models) linked into the module's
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
    // A parameter list naming it as "DetectorType".
    MORV::PropertyList Options() const;

private:
    std::string mName;
    std::string mPath;
};

} // namespace LiteTest
