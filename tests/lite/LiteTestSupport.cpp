/*
 * Sends one single-image request to the plug-in object and turns the property list it answers with
 * into plain structs that tests can compare. Request reads every face twice, from the pixel
 * rectangles under "frame" and from the "Face_N" nodes under "AllFaces", and ExpectConsistentForms
 * then checks the two readings against each other. The turning and flipping helpers work on
 * tightly packed 4-byte pixels. ShippedModel must outlive the requests that name it, since its
 * destructor removes the link.
 */
#include "LiteTestSupport.h"

#include <unistd.h>

#include <algorithm>
#include <cstring>

#include <gtest/gtest.h>

#include "MORVFoundation/public/PropertyPointer.h"
#include "MORVPlugin/api/source/Module.h"
#include "MORVPlugin/api/source/PluginHost.h"

namespace LiteTest {

std::vector<Box> LiteResult::Boxes() const
{
    std::vector<Box> boxes;
    for (const LiteFace& f : faces)
        boxes.push_back(f.box);
    return boxes;
}

LiteResult Request(MORV::VexlunePlugin& plugin, const std::vector<uint8_t>& params, PluginHostSuite* hostSuite)
{
    // The address of a local and a negative size cannot be mistaken for a real answer, so finding
    // both unchanged shows that the request wrote no output.
    int marker = 0;
    void* data = &marker;
    int32_t size = -3;
    MORV::PluginHost host(hostSuite);
    LiteResult r;
    r.answer = plugin.DoFeatureAlgorithmRequest(kLite, nullptr, params.data(), static_cast<int32_t>(params.size()),
                                                &data, &size, &host);
    r.untouched = data == &marker && size == -3;
    // Leaves both "has" flags false, so an output that was written but is empty fails
    // ExpectConsistentForms.
    if (r.untouched || data == nullptr || size <= 0)
        return r;

    const MORV::PropertyList list(static_cast<const void*>(data), size);
    r.hasFrame = list.HasKey("frame");
    r.hasAllFaces = list.HasKey("AllFaces");
    // Stays empty without a "frame", so the count check below then demands an empty "AllFaces"
    // too.
    MORV::PropertyList rects;
    if (r.hasFrame) {
        EXPECT_TRUE(list["frame"]["allRects"].GetNodeContentShallow(rects));
    }
    MORV::PropertyList all;
    EXPECT_TRUE(list["AllFaces"].GetNodeContentShallow(all));
    EXPECT_EQ(rects.GetCount(), all.GetCount());
    EXPECT_EQ(rects.HasKey("rects"), rects.GetCount() > 0);
    for (int32_t i = 0; i < rects.GetCount(); ++i) {
        const MORV::PropertyPointer p = rects[i];
        LiteFace f{};
        const int32_t blx = p["blx"].AsSInt32();
        const int32_t bly = p["bly"].AsSInt32();
        f.box = {blx, bly, p["trx"].AsSInt32() - blx, p["try"].AsSInt32() - bly};
        f.width = p["width"].AsSInt32();
        f.height = p["height"].AsSInt32();
        f.confidence = p["confidence"].AsFloat64();
        // Ties the two forms by position: rectangle i must belong to "Face_i".
        const MORV::PropertyPointer face = all[("Face_" + std::to_string(i)).c_str()];
        EXPECT_TRUE(face.IsValid()) << "Face_" << i;
        const MORV::PropertyPointer norm = face["NormRect"];
        f.norm[0] = norm["blx"].AsFloat64();
        f.norm[1] = norm["bly"].AsFloat64();
        f.norm[2] = norm["trx"].AsFloat64();
        f.norm[3] = norm["try"].AsFloat64();
        f.rotation = face["Rotation"].AsFloat64();
        f.score = face["Score"].AsFloat64();
        r.faces.push_back(f);
    }
    return r;
}

void ExpectConsistentForms(const LiteResult& result)
{
    EXPECT_EQ(result.hasFrame, !result.faces.empty());
    EXPECT_TRUE(result.hasAllFaces);
    for (const LiteFace& f : result.faces) {
        const double W = f.width;
        const double H = f.height;
        const int32_t x1 = f.box.x, y1 = f.box.y, x2 = f.box.x + f.box.width, y2 = f.box.y + f.box.height;
        EXPECT_GE(x1, 0);
        EXPECT_GE(y1, 0);
        EXPECT_LE(x2, f.width);
        EXPECT_LE(y2, f.height);
        // Exact equality, so the same double arithmetic is expected of the plug-in. The vertical
        // axis is reversed between the forms: with H = 600, y1 = 150 and y2 = 300 give norm[1] =
        // 0.5 and norm[3] = 0.75.
        EXPECT_EQ(f.norm[0], std::max(x1 / W, 0.0));
        EXPECT_EQ(f.norm[1], 1.0 - std::min(y2 / H, 1.0));
        EXPECT_EQ(f.norm[2], std::min(x2 / W, 1.0));
        EXPECT_EQ(f.norm[3], 1.0 - std::max(y1 / H, 0.0));
        EXPECT_EQ(f.rotation, 0.0);
        EXPECT_EQ(f.score, f.confidence);
    }
}

Frame TurnClockwise(const Frame& frame)
{
    // Memory row r of a bottom-up frame of height h is picture row h - 1 - r.
    Frame turned;
    turned.width = frame.height;
    turned.height = frame.width;
    turned.pixels.resize(frame.pixels.size());
    for (int32_t y = 0; y < frame.height; ++y)
        for (int32_t x = 0; x < frame.width; ++x) {
            // In a 512 x 600 frame, picture point (10, 20) goes to (579, 10); in memory that is
            // row 579 to row 501 of the 600 x 512 result.
            const int32_t tx = frame.height - 1 - y;
            const int32_t ty = x;
            std::memcpy(&turned.pixels[(static_cast<size_t>(turned.height - 1 - ty) * turned.width + tx) * 4],
                        &frame.pixels[(static_cast<size_t>(frame.height - 1 - y) * frame.width + x) * 4], 4);
        }
    return turned;
}

Box TurnClockwise(const Box& box, const Frame& frame)
{
    // The old bottom edge becomes the left edge: in a frame 600 high, {100, 50, 80, 120} becomes
    // {430, 100, 120, 80}.
    return {frame.height - (box.y + box.height), box.x, box.height, box.width};
}

std::vector<uint8_t> FlipRows(const Frame& frame)
{
    std::vector<uint8_t> flipped(frame.pixels.size());
    const size_t row = static_cast<size_t>(frame.width) * 4;
    for (int32_t y = 0; y < frame.height; ++y)
        std::memcpy(&flipped[row * static_cast<size_t>(frame.height - 1 - y)],
                    &frame.pixels[row * static_cast<size_t>(y)], row);
    return flipped;
}

ShippedModel::ShippedModel(const std::string& name)
    : mName("lite-" + std::to_string(::getpid()) + "-" + name)
    , mPath(std::string(GetPluginResourceFolder(kLite).c_str()) + mName)
{
    const std::string shipped = std::string(VEXLUNE_MODULE_DIR) + "/" + name;
    // symlink succeeds even when its target is missing; access follows the link and catches that.
    // The cleared name lets a fixture stop, as a constructor cannot use a fatal assertion.
    if (::symlink(shipped.c_str(), mPath.c_str()) != 0 || ::access(mPath.c_str(), R_OK) != 0) {
        ADD_FAILURE() << "cannot link " << shipped << " as " << mPath;
        mName.clear();
    }
}

// mPath is kept even after a failure, so a link with an unreadable target is removed too. Only the
// link goes, not the model.
ShippedModel::~ShippedModel()
{
    ::unlink(mPath.c_str());
}

MORV::PropertyList ShippedModel::Options() const
{
    MORV::PropertyList list;
    list.AddKey("DetectorType");
    list.AddString(mName.c_str());
    return list;
}

} // namespace LiteTest
