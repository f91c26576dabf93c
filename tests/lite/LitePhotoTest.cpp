// The single-image request with the shipped model on the test photographs:
// the image in every input form, the rotation search, the scaled search,
// damaged images and the host's stop.
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "LiteTestSupport.h"
#include "MORVFoundation/private/SystemInfo.h"
#include "detection/FaceDetector.h"
#include "host/source/HostMediaStore.h"
#include "host/source/HostProgress.h"
#include "host/source/HostServices.h"
#include "tests/plugin/LogCapture.h"

using namespace LiteTest;

namespace {

constexpr char kPhoto[] = "grace_hopper.jpg";

// The best overlap of any found face with the box.
double BestOverlap(const LiteResult& r, const Box& box)
{
    double best = 0.0;
    for (const LiteFace& f : r.faces)
        best = std::max(best, Overlap(f.box, box));
    return best;
}

std::vector<uint8_t> FlipRows(const Picture& picture)
{
    std::vector<uint8_t> flipped(picture.pixels.size());
    const size_t row = static_cast<size_t>(picture.width) * 4;
    for (int32_t y = 0; y < picture.height; ++y)
        std::memcpy(&flipped[row * static_cast<size_t>(picture.height - 1 - y)],
                    &picture.pixels[row * static_cast<size_t>(y)], row);
    return flipped;
}

} // namespace

class LitePhotoTest : public LogCapture {
protected:
    void SetUp() override
    {
        LogCapture::SetUp();
        ASSERT_FALSE(mModel.Name().empty());
        ASSERT_EQ(DetectorAPI::LiveFaceDetectorCount(), 0);
    }
    void TearDown() override
    {
        EXPECT_EQ(DetectorAPI::LiveFaceDetectorCount(), 0);
        LogCapture::TearDown();
    }

    LiteParams ModelParams() const
    {
        LiteParams p;
        p.String("DetectorType", mModel.Name().c_str());
        return p;
    }

    // Raw pixels of a picture, rows top first.
    LiteParams RawParams(const Picture& picture) const
    {
        LiteParams p = ModelParams();
        p.Bool("ImageOriginBottomLeft", false);
        p.list.AddSInt32("Width", picture.width);
        p.list.AddSInt32("Height", picture.height);
        p.Binary("ImageData", picture.pixels.data(), picture.pixels.size());
        return p;
    }

    ShippedModel mModel{"Detector1.bin"};
};

TEST_F(LitePhotoTest, PhotographInEveryInputFormGivesItsLabelledFace)
{
    const std::vector<uint8_t> jpeg = FileBytes(std::string(VEXLUNE_TESTDATA_DIR) + "/" + kPhoto);
    ASSERT_FALSE(jpeg.empty());
    const Picture picture = LoadPicture(kPhoto);
    ASSERT_EQ(picture.width, 512);
    ASSERT_EQ(picture.height, 600);
    const std::vector<uint8_t> bottomUp = FlipRows(picture);
    const std::vector<Box> labelled = LabelledFaces(kPhoto);
    ASSERT_EQ(labelled.size(), 1u);

    // The encoded photograph; the origin flag has no effect on it.
    LiteParams encoded = ModelParams();
    encoded.Binary("ImageData", jpeg.data(), jpeg.size());
    LiteParams encodedFlagged = ModelParams();
    encodedFlagged.Bool("ImageOriginBottomLeft", false);
    encodedFlagged.Binary("ImageData", jpeg.data(), jpeg.size());
    // The decoded pixels top-down, bottom-up (the default origin) and by
    // address.
    const LiteParams topDown = RawParams(picture);
    LiteParams rawBottomUp = ModelParams();
    rawBottomUp.list.AddSInt32("Width", picture.width);
    rawBottomUp.list.AddSInt32("Height", picture.height);
    rawBottomUp.Binary("ImageData", bottomUp.data(), bottomUp.size());
    LiteParams byAddress = ModelParams();
    byAddress.Bool("ImageOriginBottomLeft", false);
    byAddress.list.AddSInt32("Width", picture.width);
    byAddress.list.AddSInt32("Height", picture.height);
    const void* address = picture.pixels.data();
    byAddress.Binary("ImageDataPtr", &address, sizeof(address));

    struct Case {
        const char* name;
        const LiteParams* params;
    };
    const Case cases[] = {{"encoded", &encoded},
                          {"encoded, origin flag clear", &encodedFlagged},
                          {"raw top-down", &topDown},
                          {"raw bottom-up", &rawBottomUp},
                          {"raw by address", &byAddress}};
    MORV::VexlunePlugin plugin; // one object: the slot's detector serves every request
    LiteResult first;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const LiteResult r = Request(plugin, *c.params);
        EXPECT_EQ(r.answer, 0);
        ASSERT_EQ(r.faces.size(), 1u);
        EXPECT_GE(Overlap(r.faces[0].box, labelled[0]), 0.5);
        EXPECT_EQ(r.faces[0].width, 512);
        EXPECT_EQ(r.faces[0].height, 600);
        EXPECT_GT(r.faces[0].confidence, 0.0);
        ExpectConsistentForms(r);
        if (first.faces.empty()) {
            first = r;
            continue;
        }
        // The detector sees the same upright picture every time.
        EXPECT_EQ(r.faces[0].box.x, first.faces[0].box.x);
        EXPECT_EQ(r.faces[0].box.y, first.faces[0].box.y);
        EXPECT_EQ(r.faces[0].box.width, first.faces[0].box.width);
        EXPECT_EQ(r.faces[0].box.height, first.faces[0].box.height);
        EXPECT_EQ(r.faces[0].confidence, first.faces[0].confidence);
    }
    EXPECT_TRUE(Entries().empty());
}

TEST_F(LitePhotoTest, TurnedPhotographIsFoundByTheRotationSearch)
{
    const Picture picture = LoadPicture(kPhoto);
    ASSERT_FALSE(picture.pixels.empty());
    const Picture turned = TurnClockwise(picture);
    const Box label = TurnClockwise(LabelledFaces(kPhoto).at(0), picture);

    // The face of the upright picture, turned with it.
    Box expected{};
    {
        MORV::VexlunePlugin plugin;
        const LiteResult upright = Request(plugin, RawParams(picture));
        ASSERT_EQ(upright.faces.size(), 1u);
        expected = TurnClockwise(upright.faces[0].box, picture);
    }
    // Within the rounding of the corners mapped back through the rotation.
    auto expectTurnedFace = [&](const LiteResult& r) {
        ASSERT_EQ(r.faces.size(), 1u);
        EXPECT_NEAR(r.faces[0].box.x, expected.x, 3);
        EXPECT_NEAR(r.faces[0].box.y, expected.y, 3);
        EXPECT_NEAR(r.faces[0].box.width, expected.width, 3);
        EXPECT_NEAR(r.faces[0].box.height, expected.height, 3);
        EXPECT_GE(Overlap(r.faces[0].box, label), 0.5);
    };

    // Upright search only: the turned face is not there.
    {
        MORV::VexlunePlugin plugin;
        const LiteResult r = Request(plugin, RawParams(turned));
        EXPECT_EQ(r.answer, 0);
        EXPECT_LT(BestOverlap(r, label), 0.5);
    }

    // Steps of a quarter turn both ways, over one executor and over several
    // (the processor count permitting).
    for (int32_t threads : {1, 3}) {
        SCOPED_TRACE(threads);
        MORV::VexlunePlugin plugin;
        LiteParams p = RawParams(turned);
        p.list.AddFloat64("RotationStepAngleDeg", 90.0);
        p.list.AddSInt32("RotationStepMaxCount", 3);
        p.list.AddSInt32("RotationThreads", threads);
        const LiteResult r = Request(plugin, p);
        EXPECT_EQ(r.answer, 0);
        expectTurnedFace(r);
        for (const LiteFace& f : r.faces) {
            EXPECT_EQ(f.width, turned.width);
            EXPECT_EQ(f.height, turned.height);
        }
        ExpectConsistentForms(r);
    }

    // One fixed rotation that turns the picture upright again.
    {
        MORV::VexlunePlugin plugin;
        LiteParams p = RawParams(turned);
        p.list.AddFloat64("RotateImageByDeg", -90.0);
        const LiteResult fixedMinus = Request(plugin, p);
        LiteParams q = RawParams(turned);
        q.list.AddFloat64("RotateImageByDeg", 90.0);
        const LiteResult fixedPlus = Request(plugin, q);
        EXPECT_EQ(fixedMinus.answer, 0);
        EXPECT_EQ(fixedPlus.answer, 0);
        // The loader's positive angle turns the picture back upright; the
        // other way it is upside down.
        expectTurnedFace(fixedPlus);
        EXPECT_LT(BestOverlap(fixedMinus, label), 0.5);
        ExpectConsistentForms(fixedMinus);
        ExpectConsistentForms(fixedPlus);
    }
}

TEST_F(LitePhotoTest, ScaledSearchIsMappedBackToTheInputPixels)
{
    const Picture picture = LoadPicture(kPhoto);
    ASSERT_FALSE(picture.pixels.empty());
    const Box label = LabelledFaces(kPhoto).at(0);
    MORV::VexlunePlugin plugin;
    // 512 x 600 to 256 x 300: the loader's scale is 2.
    LiteParams p = RawParams(picture);
    p.Bool("ScaleImage", true);
    p.list.AddSInt32("PreferredWidth", 256);
    p.list.AddSInt32("PreferredHeight", 300);
    const LiteResult r = Request(plugin, p);
    EXPECT_EQ(r.answer, 0);
    ASSERT_EQ(r.faces.size(), 1u);
    EXPECT_GE(Overlap(r.faces[0].box, label), 0.5);
    EXPECT_EQ(r.faces[0].width, 512);
    EXPECT_EQ(r.faces[0].height, 600);
    // Corners of the scaled image doubled: even coordinates.
    EXPECT_EQ(r.faces[0].box.x % 2, 0);
    EXPECT_EQ(r.faces[0].box.y % 2, 0);
    ExpectConsistentForms(r);

    // Padding the unrotated image keeps the face in the input's pixels.
    LiteParams padded = RawParams(picture);
    padded.Bool("PadImage", true);
    const LiteResult q = Request(plugin, padded);
    EXPECT_EQ(q.answer, 0);
    EXPECT_GE(BestOverlap(q, label), 0.5);
    ExpectConsistentForms(q);
}

TEST_F(LitePhotoTest, DamagedOrFacelessImages)
{
    const std::vector<uint8_t> jpeg = FileBytes(std::string(VEXLUNE_TESTDATA_DIR) + "/" + kPhoto);
    const std::vector<uint8_t> noFace = FileBytes(std::string(VEXLUNE_TESTDATA_DIR) + "/iceblock_noface.jpg");
    ASSERT_GT(jpeg.size(), 1000u);
    ASSERT_FALSE(noFace.empty());
    const std::vector<uint8_t> truncated(jpeg.begin(), jpeg.begin() + 600);
    std::vector<uint8_t> headerOnly(jpeg.begin(), jpeg.begin() + 4);
    std::vector<uint8_t> garbledBody = jpeg;
    std::memset(&garbledBody[200], 0xFF, garbledBody.size() - 200);
    const std::vector<uint8_t> empty;
    struct Case {
        const char* name;
        const std::vector<uint8_t>* data;
        int32_t answer;
        bool untouched;
    };
    const Case cases[] = {
        {"JPEG cut after 600 bytes", &truncated, 2, true},
        {"JPEG signature only", &headerOnly, 2, true},
        {"JPEG with its body overwritten", &garbledBody, 2, true},
        {"empty ImageData", &empty, 2, true},
        {"photograph without faces", &noFace, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MORV::VexlunePlugin plugin;
        LiteParams p = ModelParams();
        p.Binary("ImageData", c.data->data(), c.data->size());
        const LiteResult r = Request(plugin, p);
        EXPECT_EQ(r.answer, c.answer);
        EXPECT_EQ(r.untouched, c.untouched);
        if (!c.untouched) {
            EXPECT_FALSE(r.hasFrame);
            EXPECT_TRUE(r.hasAllFaces);
            EXPECT_TRUE(r.faces.empty());
        }
    }
}

TEST_F(LitePhotoTest, HostStopEndsEveryExecutor)
{
    const Picture picture = LoadPicture(kPhoto);
    ASSERT_FALSE(picture.pixels.empty());
    VexluneHost::HostMediaStore store;
    MORV::VexlunePlugin plugin;
    for (int32_t stopAfter : {0, 3}) {
        SCOPED_TRACE(stopAfter);
        VexluneHost::HostProgress progress;
        progress.StopAfterPolls(stopAfter);
        VexluneHost::HostServices services(store, &progress);
        LiteParams p = RawParams(picture);
        p.list.AddFloat64("RotationStepAngleDeg", 20.0);
        p.list.AddSInt32("RotationStepMaxCount", 8);
        p.list.AddSInt32("RotationThreads", 4);
        const LiteResult r = Request(plugin, p, services.Suite());
        EXPECT_EQ(r.answer, 12);
        EXPECT_FALSE(r.untouched);
        ExpectConsistentForms(r);
        // Every item polls, and a stopped item gives no face.
        EXPECT_GT(progress.Polls(), stopAfter);
        if (stopAfter == 0) {
            EXPECT_TRUE(r.faces.empty());
        }
    }
}
