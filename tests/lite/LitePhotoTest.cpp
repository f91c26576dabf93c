// The single-image request with the shipped model on the test photographs:
// the image in every input form, the rotation search, the scaled and padded
// searches, damaged images and the host's stop.
#include <atomic>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "LiteTestSupport.h"
#include "detection/detector/FaceDetector.h"
#include "host/source/HostMediaStore.h"
#include "host/source/HostParameters.h"
#include "host/source/HostProgress.h"
#include "host/source/HostServices.h"
#include "tests/plugin/LogCapture.h"
#include "tests/support/NoDetectorLeftTest.h"

using namespace LiteTest;
using VexluneHost::ListWithBinary;

namespace {

constexpr char kPhoto[] = "grace_hopper.jpg";

// A host whose progress record asks to stop at exactly one poll and answers
// "go on" to every other.
class PulsingHost {
public:
    explicit PulsingHost(int32_t stopAtPoll) : mStopAt(stopAtPoll)
    {
        mProgress.context = this;
        mProgress.Poll = &PulsingHost::Poll;
        mHost.context = this;
        mHost.GetProgressStatusSuite = &PulsingHost::GetProgress;
    }
    PluginHostSuite* Suite() { return &mHost; }
    int32_t Polls() const { return mPolls.load(); }

private:
    static int32_t Poll(HostProgressSuite* record)
    {
        PulsingHost* self = static_cast<PulsingHost*>(record->context);
        return self->mPolls.fetch_add(1) == self->mStopAt ? 1 : 0;
    }
    static int32_t GetProgress(void* context, HostProgressSuite** out)
    {
        *out = &static_cast<PulsingHost*>(context)->mProgress;
        return 0;
    }

    HostProgressSuite mProgress{};
    PluginHostSuite mHost{};
    const int32_t mStopAt;
    std::atomic<int32_t> mPolls{0};
};

} // namespace

class LitePhotoTest : public TestSupport::NoDetectorLeftTest {
protected:
    void SetUp() override
    {
        NoDetectorLeftTest::SetUp();
        ASSERT_FALSE(mModel.Name().empty());
    }

    // The options with the size of raw pixels.
    MORV::PropertyList RawOptions(const Frame& frame) const
    {
        MORV::PropertyList list = mModel.Options();
        list.AddSInt32("Width", frame.width);
        list.AddSInt32("Height", frame.height);
        return list;
    }
    std::vector<uint8_t> RawParams(const Frame& frame, MORV::PropertyList options) const
    {
        return ListWithBinary(options, "ImageData", frame.pixels.data(), frame.pixels.size());
    }
    std::vector<uint8_t> RawParams(const Frame& frame) const { return RawParams(frame, RawOptions(frame)); }

    ShippedModel mModel{"Detector1.bin"};
};

TEST_F(LitePhotoTest, PhotographInEveryInputFormGivesItsLabelledFace)
{
    const std::vector<uint8_t> jpeg = e2e::PhotoBytes(kPhoto);
    ASSERT_FALSE(jpeg.empty());
    const Frame frame = e2e::LoadFrame(kPhoto);
    ASSERT_EQ(frame.width, 512);
    ASSERT_EQ(frame.height, 600);
    const std::vector<Box> labelled = e2e::LabelledFaces(kPhoto);
    ASSERT_EQ(labelled.size(), 1u);

    // The encoded photograph; the origin flag has no effect on it.
    MORV::PropertyList flagClear = mModel.Options();
    flagClear.AddKey("ImageOriginBottomLeft");
    flagClear.AddBool(false);
    // The decoded pixels bottom-up (the default origin), top-down, and by
    // address.
    MORV::PropertyList topDownOptions = RawOptions(frame);
    topDownOptions.AddKey("ImageOriginBottomLeft");
    topDownOptions.AddBool(false);
    const std::vector<uint8_t> topDown = FlipRows(frame);
    const void* address = frame.pixels.data();

    struct Case {
        const char* name;
        std::vector<uint8_t> params;
    };
    const Case cases[] = {
        {"encoded", ListWithBinary(mModel.Options(), "ImageData", jpeg.data(), jpeg.size())},
        {"encoded, origin flag clear", ListWithBinary(flagClear, "ImageData", jpeg.data(), jpeg.size())},
        {"raw bottom-up", RawParams(frame)},
        {"raw top-down", ListWithBinary(topDownOptions, "ImageData", topDown.data(), topDown.size())},
        {"raw by address", ListWithBinary(RawOptions(frame), "ImageDataPtr", &address, sizeof(address))},
    };
    MORV::VexlunePlugin plugin; // one object: the slot's detector serves every request
    LiteResult first;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const LiteResult r = Request(plugin, c.params);
        EXPECT_EQ(r.answer, 0);
        ASSERT_EQ(r.faces.size(), 1u);
        EXPECT_GE(e2e::Overlap(r.faces[0].box, labelled[0]), 0.5);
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
    const Frame frame = e2e::LoadFrame(kPhoto);
    ASSERT_FALSE(frame.pixels.empty());
    const Frame turned = TurnClockwise(frame);
    const Box label = TurnClockwise(e2e::LabelledFaces(kPhoto).at(0), frame);

    // The face of the upright picture, turned with it.
    Box expected{};
    {
        MORV::VexlunePlugin plugin;
        const LiteResult upright = Request(plugin, RawParams(frame));
        ASSERT_EQ(upright.faces.size(), 1u);
        expected = TurnClockwise(upright.faces[0].box, frame);
    }
    // Within the rounding of the corners mapped back through the rotation.
    auto expectTurnedFace = [&](const LiteResult& r) {
        ASSERT_EQ(r.faces.size(), 1u);
        EXPECT_NEAR(r.faces[0].box.x, expected.x, 3);
        EXPECT_NEAR(r.faces[0].box.y, expected.y, 3);
        EXPECT_NEAR(r.faces[0].box.width, expected.width, 3);
        EXPECT_NEAR(r.faces[0].box.height, expected.height, 3);
        EXPECT_GE(e2e::Overlap(r.faces[0].box, label), 0.5);
        EXPECT_EQ(r.faces[0].width, turned.width);
        EXPECT_EQ(r.faces[0].height, turned.height);
        ExpectConsistentForms(r);
    };

    // Upright search only: the turned face is not there.
    {
        MORV::VexlunePlugin plugin;
        const LiteResult r = Request(plugin, RawParams(turned));
        EXPECT_EQ(r.answer, 0);
        EXPECT_LT(e2e::BestOverlap(label, r.Boxes()), 0.5);
    }

    // Steps of a quarter turn both ways, over one executor and over several
    // (the processor count permitting).
    for (int32_t threads : {1, 3}) {
        SCOPED_TRACE(threads);
        MORV::VexlunePlugin plugin;
        MORV::PropertyList options = RawOptions(turned);
        options.AddFloat64("RotationStepAngleDeg", 90.0);
        options.AddSInt32("RotationStepMaxCount", 3);
        options.AddSInt32("RotationThreads", threads);
        const LiteResult r = Request(plugin, RawParams(turned, options));
        EXPECT_EQ(r.answer, 0);
        expectTurnedFace(r);
    }

    // One fixed rotation. The loader turns the rows as they lie in memory and
    // then presents bottom-up rows upright, so the sense of an angle in the
    // picture follows the origin: a bottom-up picture is turned back upright
    // by -90 degrees, a top-down one by +90; the other way it is upside down.
    const std::vector<uint8_t> topDown = FlipRows(turned);
    struct Case {
        const char* name;
        bool bottomUp;
        double upright, upsideDown;
    };
    const Case cases[] = {{"bottom-up", true, -90.0, 90.0}, {"top-down", false, 90.0, -90.0}};
    MORV::VexlunePlugin plugin;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto fixed = [&](double degrees) {
            MORV::PropertyList options = RawOptions(turned);
            options.AddKey("ImageOriginBottomLeft");
            options.AddBool(c.bottomUp);
            options.AddFloat64("RotateImageByDeg", degrees);
            const std::vector<uint8_t>& pixels = c.bottomUp ? turned.pixels : topDown;
            return Request(plugin, ListWithBinary(options, "ImageData", pixels.data(), pixels.size()));
        };
        const LiteResult upright = fixed(c.upright);
        const LiteResult upsideDown = fixed(c.upsideDown);
        EXPECT_EQ(upright.answer, 0);
        EXPECT_EQ(upsideDown.answer, 0);
        expectTurnedFace(upright);
        EXPECT_LT(e2e::BestOverlap(label, upsideDown.Boxes()), 0.5);
        ExpectConsistentForms(upsideDown);
    }
}

TEST_F(LitePhotoTest, ScaledAndPaddedSearchesAreMappedBackToTheInputPixels)
{
    const Frame frame = e2e::LoadFrame(kPhoto);
    ASSERT_FALSE(frame.pixels.empty());
    const Box label = e2e::LabelledFaces(kPhoto).at(0);
    MORV::VexlunePlugin plugin;

    // 512 x 600 to 256 x 300: the loader's scale is 2.
    MORV::PropertyList scaled = RawOptions(frame);
    scaled.AddKey("ScaleImage");
    scaled.AddBool(true);
    scaled.AddSInt32("PreferredWidth", 256);
    scaled.AddSInt32("PreferredHeight", 300);
    const LiteResult r = Request(plugin, RawParams(frame, scaled));
    EXPECT_EQ(r.answer, 0);
    ASSERT_EQ(r.faces.size(), 1u);
    EXPECT_GE(e2e::Overlap(r.faces[0].box, label), 0.5);
    EXPECT_EQ(r.faces[0].width, 512);
    EXPECT_EQ(r.faces[0].height, 600);
    // Corners of the scaled image doubled.
    EXPECT_EQ(r.faces[0].box.x % 2, 0);
    EXPECT_EQ(r.faces[0].box.y % 2, 0);
    EXPECT_EQ(r.faces[0].box.width % 2, 0);
    ExpectConsistentForms(r);

    // Padding the unrotated image keeps the face in the input's pixels.
    MORV::PropertyList padded = RawOptions(frame);
    padded.AddKey("PadImage");
    padded.AddBool(true);
    const LiteResult q = Request(plugin, RawParams(frame, padded));
    EXPECT_EQ(q.answer, 0);
    EXPECT_GE(e2e::BestOverlap(label, q.Boxes()), 0.5);
    ExpectConsistentForms(q);
}

TEST_F(LitePhotoTest, DamagedOrFacelessImages)
{
    const std::vector<uint8_t> jpeg = e2e::PhotoBytes(kPhoto);
    const std::vector<uint8_t> noFace = e2e::PhotoBytes("rocket.jpg");
    ASSERT_GT(jpeg.size(), 1000u);
    ASSERT_FALSE(noFace.empty());
    const std::vector<uint8_t> truncated(jpeg.begin(), jpeg.begin() + 600);
    const std::vector<uint8_t> signatureOnly(jpeg.begin(), jpeg.begin() + 4);
    std::vector<uint8_t> garbledBody = jpeg;
    std::memset(&garbledBody[200], 0xFF, garbledBody.size() - 200);
    const std::vector<uint8_t> empty;
    struct Case {
        const char* name;
        const std::vector<uint8_t>* data;
        int32_t answer;
    };
    const Case cases[] = {
        {"JPEG cut after 600 bytes", &truncated, 2},
        {"JPEG signature only", &signatureOnly, 2},
        {"JPEG with its body overwritten", &garbledBody, 2},
        {"empty ImageData", &empty, 2},
        {"photograph without faces", &noFace, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MORV::VexlunePlugin plugin;
        const LiteResult r =
            Request(plugin, ListWithBinary(mModel.Options(), "ImageData", c.data->data(), c.data->size()));
        EXPECT_EQ(r.answer, c.answer);
        // A refused image leaves the output untouched; no faces leave only an
        // empty "AllFaces".
        EXPECT_EQ(r.untouched, c.answer != 0);
        if (c.answer == 0) {
            EXPECT_FALSE(r.hasFrame);
            EXPECT_TRUE(r.hasAllFaces);
            EXPECT_TRUE(r.faces.empty());
        }
    }
}

TEST_F(LitePhotoTest, HostStopEndsEveryExecutorAndStaysAStop)
{
    const Frame frame = e2e::LoadFrame(kPhoto);
    ASSERT_FALSE(frame.pixels.empty());
    VexluneHost::HostMediaStore store;
    MORV::VexlunePlugin plugin;
    for (int32_t stopAfter : {0, 3}) {
        SCOPED_TRACE(stopAfter);
        VexluneHost::HostProgress progress;
        progress.StopAfterPolls(stopAfter);
        VexluneHost::HostServices services(store, &progress);
        MORV::PropertyList options = RawOptions(frame);
        options.AddFloat64("RotationStepAngleDeg", 20.0);
        options.AddSInt32("RotationStepMaxCount", 8);
        options.AddSInt32("RotationThreads", 4);
        const LiteResult r = Request(plugin, RawParams(frame, options), services.Suite());
        EXPECT_EQ(r.answer, 12);
        EXPECT_FALSE(r.untouched);
        ExpectConsistentForms(r);
        EXPECT_GT(progress.Polls(), stopAfter);
        // A stopped item gives no face.
        if (stopAfter == 0) {
            EXPECT_TRUE(r.faces.empty());
        }
    }

    // A host that asks to stop once: the polls after it, on this executor's
    // thread or another's, do not undo the stop.
    for (int32_t threads : {1, 4}) {
        SCOPED_TRACE(threads);
        PulsingHost host(0);
        MORV::PropertyList options = RawOptions(frame);
        options.AddFloat64("RotationStepAngleDeg", 20.0);
        options.AddSInt32("RotationStepMaxCount", 4);
        options.AddSInt32("RotationThreads", threads);
        const LiteResult r = Request(plugin, RawParams(frame, options), host.Suite());
        EXPECT_EQ(r.answer, 12) << host.Polls() << " polls";
        EXPECT_FALSE(r.untouched);
    }
}
