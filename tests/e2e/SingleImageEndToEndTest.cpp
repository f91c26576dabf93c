// The single-image feature through the loaded module with its shipped model:
// the test photographs as encoded files, as raw pixels by address, and
// turned a quarter, searched at several angles, and with the shipped
// false-positive filter.
#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <xmmintrin.h>

#include "MORVFoundation/public/PropertyList.h"
#include "MORVFoundation/public/PropertyPointer.h"
#include "ModuleFixture.h"
#include "PhotoSupport.h"
#include "host/source/HostMediaStore.h"
#include "host/source/HostParameters.h"
#include "host/source/HostPlugin.h"
#include "host/source/HostProgress.h"
#include "host/source/HostServices.h"

using e2e::Box;
using e2e::Frame;

namespace {

const char kLite[] = "zelbrin.vantrel.morv.zu.vexlune.lite";

// One reported face, gathered from two places in the result: the box and image size from the
// frame's allRects, the normalised corners from AllFaces. Request checks that both places agree on
// the two scores.
struct Found {
    Box box;
    int32_t width, height; // of the input image
    // Left, bottom, right, top as fractions of the image, with y counted from the bottom, whereas
    // box.y counts from the top.
    double norm[4];
    double score;
    double detectorScore; // the detector's confidence, filtered or not
};

struct Answer {
    // Stays -1 until the plugin's own answer is copied in, so it cannot be mistaken for the 0 the
    // tests expect.
    int32_t answer = -1;
    std::vector<Found> faces;
};

// Sends one request and unpacks its result. Store, progress, services and plugin are new for each
// call, while the module behind e2e::Exports() is shared by the whole program. A request without
// result bytes returns its answer code and no faces.
Answer Request(const std::vector<uint8_t>& params)
{
    VexluneHost::HostMediaStore store;
    VexluneHost::HostProgress progress;
    VexluneHost::HostServices services(store, &progress);
    VexluneHost::HostPlugin plugin(e2e::Exports(), kLite);
    const MORV::PropertyList view(static_cast<const void*>(params.data()), static_cast<int32_t>(params.size()));
    const VexluneHost::RequestResult r = plugin.Request(kLite, nullptr, &view, services.Suite());
    Answer a;
    a.answer = r.answer;
    if (r.bytes == nullptr || r.size <= 0)
        return a;
    const MORV::PropertyList result(r.bytes, r.size);
    MORV::PropertyList rects;
    // Without a "frame" entry rects stays empty, and the count check below then demands that
    // AllFaces is empty too.
    if (result.HasKey("frame")) {
        EXPECT_TRUE(result["frame"]["allRects"].GetNodeContentShallow(rects));
    }
    MORV::PropertyList all;
    EXPECT_TRUE(result["AllFaces"].GetNodeContentShallow(all));
    // The loop pairs rects[i] with the key Face_i, so the two lists must have the same length and
    // the same order.
    EXPECT_EQ(all.GetCount(), rects.GetCount());
    for (int32_t i = 0; i < rects.GetCount(); ++i) {
        const MORV::PropertyPointer p = rects[i];
        Found f{};
        const int32_t blx = p["blx"].AsSInt32();
        const int32_t bly = p["bly"].AsSInt32();
        // The result holds corners, the box holds a size: blx 60 and trx 108 become x 60 and width
        // 48.
        f.box = {blx, bly, p["trx"].AsSInt32() - blx, p["try"].AsSInt32() - bly};
        f.width = p["width"].AsSInt32();
        f.height = p["height"].AsSInt32();
        const MORV::PropertyPointer norm = all[("Face_" + std::to_string(i)).c_str()]["NormRect"];
        f.norm[0] = norm["blx"].AsFloat64();
        f.norm[1] = norm["bly"].AsFloat64();
        f.norm[2] = norm["trx"].AsFloat64();
        f.norm[3] = norm["try"].AsFloat64();
        f.score = all[("Face_" + std::to_string(i)).c_str()]["Score"].AsFloat64();
        EXPECT_EQ(f.score, p["confidence"].AsFloat64());
        f.detectorScore = all[("Face_" + std::to_string(i)).c_str()]["DetectorScore"].AsFloat64();
        EXPECT_EQ(f.detectorScore, p["detectorConfidence"].AsFloat64());
        a.faces.push_back(f);
    }
    return a;
}

// Returns a new list on each call, so a test can add its own keys without changing the options of
// another request.
MORV::PropertyList Options()
{
    MORV::PropertyList list;
    list.AddKey("DetectorType");
    list.AddString("Detector1.bin");
    return list;
}

// The same faces in the same order, with the same boxes and scores.
void ExpectSameFaces(const Answer& a, const Answer& expected)
{
    // A fatal check, because the loop indexes both vectors by the size of the first. It leaves
    // only this helper; the calling test goes on.
    ASSERT_EQ(a.faces.size(), expected.faces.size());
    for (size_t i = 0; i < a.faces.size(); ++i) {
        EXPECT_EQ(a.faces[i].box.x, expected.faces[i].box.x);
        EXPECT_EQ(a.faces[i].box.y, expected.faces[i].box.y);
        EXPECT_EQ(a.faces[i].box.width, expected.faces[i].box.width);
        EXPECT_EQ(a.faces[i].score, expected.faces[i].score);
    }
}

std::vector<Box> Boxes(const Answer& a)
{
    std::vector<Box> boxes;
    for (const Found& f : a.faces)
        boxes.push_back(f.box);
    return boxes;
}

} // namespace

TEST(SingleImageEndToEnd, EncodedPhotographsGiveTheirLabelledFaces)
{
    for (const char* photo : {"grace_hopper.jpg", "astronaut.png", "rocket.jpg"}) {
        SCOPED_TRACE(photo);
        const std::vector<uint8_t> file = e2e::PhotoBytes(photo);
        ASSERT_FALSE(file.empty());
        const Frame frame = e2e::LoadFrame(photo);
        const Answer a = Request(VexluneHost::ListWithBinary(Options(), "ImageData", file.data(), file.size()));
        EXPECT_EQ(a.answer, 0);
        const std::vector<Box> labelled = e2e::LabelledFaces(photo);
        // A photograph without labels is a negative case: the loop over the labels would pass
        // without checking anything, so an empty result is demanded here.
        if (labelled.empty()) {
            EXPECT_TRUE(a.faces.empty()) << a.faces.size() << " faces";
        }
        for (const Box& l : labelled)
            EXPECT_GE(e2e::BestOverlap(l, Boxes(a)), 0.5) << a.faces.size() << " faces";
        for (const Found& f : a.faces) {
            EXPECT_EQ(f.width, frame.width);
            EXPECT_EQ(f.height, frame.height);
            // The fractions are compared without a tolerance. The y axis is turned over, so the
            // box's lower edge gives norm[1] and its upper edge norm[3]: in an image 100 high, a
            // box with y 20 and height 30 gives 1 - 50/100 = 0.5 and 1 - 20/100 = 0.8.
            EXPECT_EQ(f.norm[0], double(f.box.x) / frame.width);
            EXPECT_EQ(f.norm[1], 1.0 - double(f.box.y + f.box.height) / frame.height);
            EXPECT_EQ(f.norm[2], double(f.box.x + f.box.width) / frame.width);
            EXPECT_EQ(f.norm[3], 1.0 - double(f.box.y) / frame.height);
        }
    }
}

TEST(SingleImageEndToEnd, RawPixelsByAddressGiveTheFacesOfTheEncodedFile)
{
    const std::vector<uint8_t> file = e2e::PhotoBytes("grace_hopper.jpg");
    const Frame frame = e2e::LoadFrame("grace_hopper.jpg");
    const Answer encoded = Request(VexluneHost::ListWithBinary(Options(), "ImageData", file.data(), file.size()));

    // Raw pixels carry no header, so the size has to travel beside them as Width and Height.
    MORV::PropertyList raw = Options();
    raw.AddSInt32("Width", frame.width);
    raw.AddSInt32("Height", frame.height);
    const void* address = frame.pixels.data();
    // The binary value is the pointer itself, sizeof(address) bytes long, not the pixels. The
    // frame must therefore stay alive and unmoved until Request returns.
    const Answer byAddress = Request(VexluneHost::ListWithBinary(raw, "ImageDataPtr", &address, sizeof(address)));
    EXPECT_EQ(byAddress.answer, 0);
    ExpectSameFaces(byAddress, encoded);
}

TEST(SingleImageEndToEnd, AQuarterTurnIsFoundAmongTheAngles)
{
    // The picture turned a quarter clockwise: picture point (x, y) goes to
    // (H - 1 - y, x) of an H x W picture, kept bottom-up like the frames.
    const Frame frame = e2e::LoadFrame("grace_hopper.jpg");
    const int32_t W = frame.width;
    const int32_t H = frame.height;
    std::vector<uint8_t> turned(frame.pixels.size());
    for (int32_t y = 0; y < H; ++y)
        for (int32_t x = 0; x < W; ++x) {
            const int32_t nx = H - 1 - y;
            const int32_t ny = x;
            // Both indices turn a picture row into a bottom-up memory row; the turned picture is H
            // wide and W high. With W = 4 and H = 3, picture point (1, 0) is read from pixel 2 * 4
            // + 1 = 9, goes to (2, 1), and is written to pixel 2 * 3 + 2 = 8.
            const uint8_t* from = &frame.pixels[(size_t(H - 1 - y) * W + x) * 4];
            std::memcpy(&turned[(size_t(W - 1 - ny) * H + nx) * 4], from, 4);
        }
    std::vector<Box> expected;
    // The old lower edge becomes the new left edge, and width and height change places. With H =
    // 100, the box (10, 20, 30, 40) becomes (40, 10, 40, 30).
    for (const Box& b : e2e::LabelledFaces("grace_hopper.jpg"))
        expected.push_back({H - b.y - b.height, b.x, b.height, b.width});

    MORV::PropertyList options = Options();
    // Width and Height are given swapped, as the turned picture has them.
    options.AddSInt32("Width", H);
    options.AddSInt32("Height", W);
    options.AddFloat64("RotationStepAngleDeg", 90.0);
    options.AddSInt32("RotationStepMaxCount", 3);
    options.AddSInt32("RotationThreads", 3);
    // The pointer is valid and only the length is 0. This request runs first, so the full one
    // after it also shows that a refused image does not spoil the next request.
    const Answer empty = Request(VexluneHost::ListWithBinary(options, "ImageData", turned.data(), 0));
    EXPECT_EQ(empty.answer, 2); // no image in 0 bytes
    const Answer a = Request(VexluneHost::ListWithBinary(options, "ImageData", turned.data(), turned.size()));
    EXPECT_EQ(a.answer, 0);
    for (const Box& e : expected)
        EXPECT_GE(e2e::BestOverlap(e, Boxes(a)), 0.5) << a.faces.size() << " faces";
}

namespace {

// The threshold of a shipped filter file beside the module, after checking
// that it holds N = 2774 weights (the 66 x 98 window); NaN when it does not.
double ShippedFilterThreshold(const std::string& name)
{
    std::ifstream in(std::string(VEXLUNE_MODULE_DIR) + "/" + name, std::ios::binary);
    const std::vector<uint8_t> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    uint32_t count = 0;
    double threshold = std::nan("");
    if (file.size() >= 4)
        std::memcpy(&count, file.data(), 4);
    // The file is read as a 4-byte count, count 4-byte weights and an 8-byte threshold. For 2774
    // weights the threshold starts at byte 4 + 11096 = 11100 and the file needs at least 11108
    // bytes. That offset is not a multiple of 8, so the value is copied out with memcpy rather
    // than read through a double pointer.
    if (count == 2774 && file.size() >= 4 + 4 * size_t(count) + 8)
        std::memcpy(&threshold, file.data() + 4 + 4 * size_t(count), 8);
    return threshold;
}

} // namespace

TEST(SingleImageEndToEnd, TheShippedFiltersKeepTheLabelledFacesAndScoreThem)
{
    struct Case {
        const char* detector;
        bool rotations;
    };
    for (const Case& c : {Case{"Detector1.bin", false}, Case{"Detector1.bin", true}, Case{"Detector2.bin", false},
                          Case{"Detector3.bin", false}}) {
        // The filter belonging to a detector is found by name: Detector1.bin goes with
        // FilterDetector1.bin.
        const double threshold = ShippedFilterThreshold(std::string("Filter") + c.detector);
        ASSERT_FALSE(std::isnan(threshold)) << c.detector;
        for (const char* photo : {"grace_hopper.jpg", "astronaut.png"}) {
            SCOPED_TRACE(std::string(photo) + ", " + c.detector + (c.rotations ? ", rotation search" : ", upright"));
            const std::vector<uint8_t> bytes = e2e::PhotoBytes(photo);
            MORV::PropertyList plain;
            plain.AddKey("DetectorType");
            plain.AddString(c.detector);
            if (c.rotations) {
                plain.AddFloat64("RotationStepAngleDeg", 15.0);
                plain.AddSInt32("RotationStepMaxCount", 5);
                plain.AddSInt32("RotationThreads", 5);
            }
            // The two requests differ in this one option only, so any difference between their
            // faces comes from the filter.
            MORV::PropertyList filtered = plain;
            filtered.AddKey("FilterFalsePositives");
            filtered.AddBool(true);
            const Answer without = Request(VexluneHost::ListWithBinary(plain, "ImageData", bytes.data(), bytes.size()));
            const Answer with = Request(VexluneHost::ListWithBinary(filtered, "ImageData", bytes.data(), bytes.size()));
            ASSERT_EQ(with.answer, 0);
            const std::vector<Box> labelled = e2e::LabelledFaces(photo);
            for (const Box& l : labelled)
                EXPECT_GE(e2e::BestOverlap(l, Boxes(with)), 0.5) << with.faces.size() << " faces";
            // Only labelled faces are reported (the mission patch is not).
            EXPECT_EQ(with.faces.size(), labelled.size());
            // The filter may drop faces but must not add any.
            EXPECT_LE(with.faces.size(), without.faces.size());
            // The score is the filter's, not the detector's confidence; the
            // detector's stays beside it, the same as without the filter
            // for the same face (upright, where no angles are merged).
            for (const Found& g : without.faces)
                EXPECT_EQ(g.detectorScore, g.score);
            for (const Found& f : with.faces) {
                EXPECT_GT(f.score, threshold);
                EXPECT_GE(f.detectorScore, 0.0);
                EXPECT_LE(f.detectorScore, 1.0);
                bool same = false;
                for (const Found& g : without.faces) {
                    // No filtered score may equal any score of the unfiltered request, which would
                    // hint that the detector's confidence was passed through.
                    EXPECT_NE(f.score, g.score);
                    same = same || (f.box.x == g.box.x && f.box.y == g.box.y && f.box.width == g.box.width &&
                                    f.detectorScore == g.score);
                }
                // The rotation search is exempt from finding an identical face; its faces still
                // have to pass the threshold and range checks above.
                EXPECT_TRUE(same || c.rotations) << f.detectorScore;
            }
        }
    }
}

// A host may compute with denormals flushed or read as zero, or round another
// way; the faces and their scores are those of the processor's default modes,
// with the work spread over the pool, and the host's modes are given back.
TEST(SingleImageEndToEnd, TheHostsFloatingPointModesChangeNoFace)
{
    const std::vector<uint8_t> bytes = e2e::PhotoBytes("solvay_1927.png");
    MORV::PropertyList options = Options();
    options.AddFloat64("RotationStepAngleDeg", 15.0);
    options.AddSInt32("RotationStepMaxCount", 3);
    options.AddSInt32("RotationThreads", 3);
    options.AddKey("FilterFalsePositives");
    options.AddBool(true);
    // Built once under the default modes, so each mode below sends exactly the same bytes.
    const std::vector<uint8_t> request = VexluneHost::ListWithBinary(options, "ImageData", bytes.data(), bytes.size());
    const Answer expected = Request(request);
    ASSERT_EQ(expected.answer, 0);
    // Requires a crowd of faces, so that the comparison below cannot pass on an empty or tiny
    // result.
    ASSERT_GT(expected.faces.size(), 20u);

    const unsigned int saved = _mm_getcsr();
    struct Mode {
        const char* name;
        unsigned int bits; // added to the default state
    };
    // These are bits of the SSE control register MXCSR: 0x8000 flushes results to zero, 0x0040
    // reads denormals as zero, and 0x6000 is the two-bit rounding field, where 0x4000 alone means
    // round up.
    for (const Mode& m : {Mode{"flush to zero, denormals are zero", 0x8040u}, Mode{"round toward zero", 0x6000u},
                          Mode{"round up", 0x4000u}}) {
        SCOPED_TRACE(m.name);
        // 0x1F80 masks all exceptions and rounds to nearest. With the first mode added, the state
        // is 0x9FC0.
        const unsigned int host = 0x1F80u | m.bits;
        _mm_setcsr(host);
        const Answer a = Request(request);
        // The low six bits are sticky flags that ordinary arithmetic sets, so they may differ
        // after a correct run. The register is read before the next line restores it, and restored
        // before the checks, so that these run in the test's own mode.
        const unsigned int after = _mm_getcsr() & ~0x3Fu; // the exception flags aside
        _mm_setcsr(saved);
        EXPECT_EQ(after, host);
        EXPECT_EQ(a.answer, 0);
        ExpectSameFaces(a, expected);
    }
}
