// The faces and facelist features through the loaded module with its shipped
// model: photographs as the frames of a medium, the per-frame blobs the host
// keeps, and the face list of the stored frames.
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "MORVFoundation/public/PropertyList.h"
#include "MORVFoundation/public/PropertyPointer.h"
#include "ModuleFixture.h"
#include "PhotoSupport.h"
#include "host/source/HostMediaData.h"
#include "host/source/HostMediaStore.h"
#include "host/source/HostParameters.h"
#include "host/source/HostPlugin.h"
#include "host/source/HostProgress.h"
#include "host/source/HostServices.h"

using e2e::Box;
using e2e::Frame;

namespace {

// An id both selects the object made from the module's exports and names the feature asked of it;
// kFaces is also the key under which blobs are stored.
const char kFaces[] = "zelbrin.vantrel.morv.kwo.vexlune.faces";
const char kFaceList[] = "zelbrin.vantrel.morv.pim.vexlune.facelist";
const char kLite[] = "zelbrin.vantrel.morv.zu.vexlune.lite";

// Copies the bytes because a field may lie at an address not aligned for T, where a cast and read
// would be undefined. T must be trivially copyable, and the caller keeps offset plus sizeof(T)
// within the data.
template <class T>
T FieldAt(const void* data, int32_t offset)
{
    T value;
    std::memcpy(&value, static_cast<const uint8_t*>(data) + offset, sizeof(T));
    return value;
}

// The faces of a blob as boxes.
std::vector<Box> BlobFaces(const std::vector<uint8_t>& blob)
{
    std::vector<Box> boxes;
    // A blob starts with the frame time as a double at 0 and the face count at 8, followed by 36
    // bytes per face from offset 12. The count is read before any size check, so the blob must
    // hold at least those 12 bytes.
    const int32_t count = FieldAt<int32_t>(blob.data(), 8);
    // Two faces make 12 + 72 = 84 bytes.
    EXPECT_EQ(blob.size(), static_cast<size_t>(12 + 36 * count));
    for (int32_t k = 0; k < count; ++k) {
        const int32_t at = 12 + 36 * k;
        const int32_t blx = FieldAt<int32_t>(blob.data(), at);
        const int32_t bly = FieldAt<int32_t>(blob.data(), at + 4);
        // A record holds two opposite corners, while a Box wants a size: corners (10, 20) and (50,
        // 80) become width 40 and height 60.
        boxes.push_back({blx, bly, FieldAt<int32_t>(blob.data(), at + 8) - blx,
                         FieldAt<int32_t>(blob.data(), at + 12) - bly});
    }
    return boxes;
}

// AddKey names the value added right after it, so each such pair has to stay together.
MORV::PropertyList FacesOptions(int32_t skipFrames, const char* detectorType)
{
    MORV::PropertyList list;
    list.AddSInt32("SkipFrames", skipFrames);
    list.AddKey("DetectorType");
    list.AddString(detectorType);
    list.AddKey("CacheDetectorData");
    list.AddBool(true);
    return list;
}

} // namespace

// Each photo goes in as frames 0 and 1 and a plain grey image as frame 2. The stored blobs then
// feed the face list request, whose single entry must match the blob of frame 0.
TEST(FacesEndToEnd, PhotographFramesGiveTheirFacesAndTheFaceList)
{
    struct Case {
        const char* photo;
        bool face; // the labelled faces are found
    };
    const Case cases[] = {{"grace_hopper.jpg", true}, {"astronaut.png", true}, {"rocket.jpg", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.photo);
        const Frame photo = e2e::LoadFrame(c.photo);
        ASSERT_FALSE(photo.pixels.empty());
        // Has the photo's size because the frame format is selected once for all three frames.
        const Frame grey{photo.width, photo.height, std::vector<uint8_t>(photo.pixels.size(), 128)};

        VexluneHost::HostPlugin faces(e2e::Exports(), kFaces);
        ASSERT_TRUE(faces.IsValid());
        MORV::PropertyList format("VideoFrame_PixelFormat_BGRA_4444_8u%iwidth%iheight%i", 1, photo.width,
                                  photo.height);
        ASSERT_EQ(faces.SelectFrameFormat({&format}), 0);
        // Skipping one frame after each analysed one leaves frame 1 without analysis.
        MORV::PropertyList options = FacesOptions(1, "Detector1.bin");
        ASSERT_EQ(faces.BeginFrameProcessing({kFaces}, {&options}), 0);

        // Frames 0 and 2 are analysed; the host keeps what comes with a size.
        VexluneHost::HostMediaStore store;
        // The photo is repeated so that an empty result for frame 1 can only come from the
        // skipping, not from a picture without faces.
        const Frame* frames[] = {&photo, &photo, &grey};
        std::vector<int32_t> sizes;
        std::vector<uint8_t> first; // the blob is the object's until its next frame
        for (int32_t i = 0; i < 3; ++i) {
            const MORV::RationalTime time(i, 25);
            const VexluneHost::FrameResult r = faces.ProcessFrame(time, frames[i]->pixels.data());
            ASSERT_NE(r.data, nullptr) << "frame " << i;
            // The time is present even when the reported size is 0, so it is checked for skipped
            // frames too.
            EXPECT_EQ(FieldAt<double>(r.data, 0), time.ToSeconds());
            if (r.size > 0)
                store.AddItem(kFaces, time, r.data, static_cast<size_t>(r.size));
            sizes.push_back(r.size);
            if (i == 0) {
                first.assign(static_cast<const uint8_t*>(r.data), static_cast<const uint8_t*>(r.data) + r.size);
                const std::vector<Box> found = BlobFaces(first);
                if (c.face) {
                    // Every labelled face needs a detection overlapping it by at least half;
                    // additional detections do not fail the test.
                    for (const Box& labelled : e2e::LabelledFaces(c.photo))
                        EXPECT_GE(e2e::BestOverlap(labelled, found), 0.5) << found.size() << " faces found";
                } else {
                    EXPECT_TRUE(found.empty());
                }
            }
        }
        // Size 0 means not analysed, while 12 means analysed without a face: the header alone,
        // with a count of 0.
        EXPECT_EQ(sizes[1], 0);
        EXPECT_EQ(sizes[2], 12);
        faces.EndFrameProcessing();

        // The face list of the medium, from another object of the module.
        VexluneHost::HostMediaData media(store);
        VexluneHost::HostPlugin list(e2e::Exports(), kFaceList);
        const VexluneHost::RequestResult answer = list.Request(kFaceList, media.Suite(), nullptr, nullptr);
        ASSERT_EQ(answer.answer, 0);
        // Frames 0 and 2 were stored, also for the photo without faces, whose blob is a bare
        // header.
        EXPECT_EQ(media.ReadCount(), 2);
        if (!c.face) {
            // Finding no faces is still a successful request, only with an empty answer.
            EXPECT_EQ(answer.size, 0);
            continue;
        }
        ASSERT_GT(answer.size, 0);
        const MORV::PropertyList faceList(answer.bytes, answer.size);
        // The grey frame was stored as well, but it has no faces and so adds no entry.
        ASSERT_EQ(faceList.GetCount(), 1);
        const MORV::PropertyPointer entry = faceList[0];
        EXPECT_EQ(entry["timecode"].AsFloat64(), 0.0);
        MORV::PropertyList rects;
        ASSERT_TRUE(entry["allRects"].GetNodeContentShallow(rects));
        const std::vector<Box> found = BlobFaces(first);
        // The count is asserted first because the loop indexes found with the same k; it also
        // expects both lists in the same order.
        ASSERT_EQ(rects.GetCount(), static_cast<int32_t>(found.size()));
        for (int32_t k = 0; k < rects.GetCount(); ++k) {
            EXPECT_EQ(rects[k]["blx"].AsSInt32(), found[k].x);
            // Adding the height back to y restores the corner that BlobFaces turned into a size.
            EXPECT_EQ(rects[k]["try"].AsSInt32(), found[k].y + found[k].height);
            EXPECT_GT(rects[k]["confidence"].AsFloat64(), 0.0);
        }
    }
}

// Runs a frame even though the set-up failed, to see that the object reports the error and leaves
// the host's result alone.
TEST(FacesEndToEnd, ASetUpWithAMissingModelFailsAndFramesReportNoResult)
{
    VexluneHost::HostPlugin faces(e2e::Exports(), kFaces);
    MORV::PropertyList format("VideoFrame_PixelFormat_BGRA_4444_8u%iwidth%iheight%i", 1, 32, 24);
    ASSERT_EQ(faces.SelectFrameFormat({&format}), 0);
    MORV::PropertyList options = FacesOptions(0, "Detector9.bin");
    e2e::ClearLog();
    EXPECT_EQ(faces.BeginFrameProcessing({kFaces}, {&options}), 1);
    std::vector<VexluneHost::HostLogEntry> entries = e2e::LogEntries();
    ASSERT_FALSE(entries.empty());
    // rfind with position 0 tests for a prefix, so whatever follows the file name in the message
    // is left open.
    EXPECT_EQ(entries.back().message.rfind("MORVBuild: Failed loading face detector. -> (VexluneFrameFaces.cpp, ", 0), 0u);

    // Drops the set-up messages, so the single entry expected below belongs to the frame.
    e2e::ClearLog();
    std::vector<uint8_t> pixels(32 * 24 * 4, 90);
    int marker = 0;
    // The marker and the size 5 stand for a result already present; getting both back shows that
    // the failed frame did not replace them.
    const VexluneHost::FrameResult r = faces.ProcessFrame(MORV::RationalTime(0, 25), pixels.data(), {&marker, 5});
    EXPECT_EQ(r.data, &marker);
    EXPECT_EQ(r.size, 5);
    entries = e2e::LogEntries();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].message.rfind("MORVBuild: Failed face detection. -> (VexluneFrameFaces.cpp, ", 0), 0u);
    faces.EndFrameProcessing();
}

namespace {

// The blob of one photograph through a new faces object as frame 0.
std::vector<uint8_t> FirstFrameBlob(const Frame& photo)
{
    // A new object on each call means its detectors are made anew, which lets the caller see
    // whether a factor is in force at that moment.
    VexluneHost::HostPlugin faces(e2e::Exports(), kFaces);
    MORV::PropertyList format("VideoFrame_PixelFormat_BGRA_4444_8u%iwidth%iheight%i", 1, photo.width, photo.height);
    EXPECT_EQ(faces.SelectFrameFormat({&format}), 0);
    MORV::PropertyList options = FacesOptions(0, "Detector1.bin");
    EXPECT_EQ(faces.BeginFrameProcessing({kFaces}, {&options}), 0);
    const VexluneHost::FrameResult r = faces.ProcessFrame(MORV::RationalTime(0, 25), photo.pixels.data());
    std::vector<uint8_t> blob;
    // Copied before processing ends, since the data belongs to the object. Without a result the
    // returned blob is empty.
    if (r.data != nullptr && r.size > 0)
        blob.assign(static_cast<const uint8_t*>(r.data), static_cast<const uint8_t*>(r.data) + r.size);
    faces.EndFrameProcessing();
    return blob;
}

// A single-image request of the photograph (upright, the default);
// "ResponseModifier" when factor is above 0.
int32_t SingleImageRequest(VexluneHost::HostPlugin& lite, const std::vector<uint8_t>& file, double factor)
{
    MORV::PropertyList options;
    options.AddKey("DetectorType");
    options.AddString("Detector1.bin");
    // With a factor of 0 the key is left out entirely, which makes this a request for the plain
    // model.
    if (factor > 0.0)
        options.AddFloat64("ResponseModifier", factor);
    // params, the store and the progress are locals that live until the request has returned; only
    // the answer code leaves the function.
    const std::vector<uint8_t> params = VexluneHost::ListWithBinary(options, "ImageData", file.data(), file.size());
    const MORV::PropertyList view(static_cast<const void*>(params.data()), static_cast<int32_t>(params.size()));
    VexluneHost::HostMediaStore store;
    VexluneHost::HostProgress progress;
    VexluneHost::HostServices services(store, &progress);
    return lite.Request(kLite, nullptr, &view, services.Suite()).answer;
}

} // namespace

// Compares whole blobs of frame 0, so a change in any box or score shows. The blocks matter:
// leaving one destroys its objects, and the checks after it depend on that.
TEST(FacesEndToEnd, AScoreFactorEndsWithTheObjectsThatHoldItsDetectors)
{
    const Frame photo = e2e::LoadFrame("grace_hopper.jpg");
    const std::vector<uint8_t> file = e2e::PhotoBytes("grace_hopper.jpg");
    const std::vector<uint8_t> unmodified = FirstFrameBlob(photo);
    // More than the 12 header bytes means at least one face. Without one there would be no score
    // for the factor to change, and the comparisons would prove nothing.
    ASSERT_GT(unmodified.size(), 12u);
    {
        VexluneHost::HostPlugin modifying(e2e::Exports(), kLite);
        ASSERT_EQ(SingleImageRequest(modifying, file, 0.5), 0);
        // While its detectors live the factor is the process's: another
        // object's request for the plain model is refused, and a new faces
        // object searches with the factor.
        VexluneHost::HostPlugin other(e2e::Exports(), kLite);
        // Answer 2 is the refusal; the same request succeeds at the end of the test, once the
        // modifying object is gone.
        EXPECT_EQ(SingleImageRequest(other, file, 0.0), 2);
        EXPECT_NE(FirstFrameBlob(photo), unmodified);
    }
    // Gone with them: the same box and score as before any factor.
    EXPECT_EQ(FirstFrameBlob(photo), unmodified);
    // A request refused before it makes its detectors leaves no factor behind.
    {
        VexluneHost::HostPlugin refused(e2e::Exports(), kLite);
        // These bytes are no decodable image, so the request fails although it carries a factor.
        const std::vector<uint8_t> junk(64, 0x5A);
        EXPECT_NE(SingleImageRequest(refused, junk, 0.5), 0);
    }
    EXPECT_EQ(FirstFrameBlob(photo), unmodified);
    // Checks the lite feature as well as the faces blob: a plain request is accepted again.
    VexluneHost::HostPlugin after(e2e::Exports(), kLite);
    EXPECT_EQ(SingleImageRequest(after, file, 0.0), 0);
}
