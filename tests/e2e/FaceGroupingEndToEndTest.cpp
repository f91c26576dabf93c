// The face grouping feature of the loaded module: the per-frame faces the
// host stored become the face list of the module's facelist feature, which
// the grouping feature links into tracks with the stored scene cuts and
// basic media info.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "MORVFoundation/public/PropertyList.h"
#include "ModuleFixture.h"
#include "host/source/HostMediaData.h"
#include "host/source/HostMediaStore.h"
#include "host/source/HostPlugin.h"
#include "host/source/HostProgress.h"
#include "host/source/HostServices.h"
#include "tests/grouping/GroupingLists.h"

using namespace grouping_lists;

namespace {

const char kGrouping[] = "zelbrin.vantrel.morv.pim.vexlune.facegrouping";
const char kFaces[] = "zelbrin.vantrel.morv.kwo.vexlune.faces";
const char kFaceList[] = "zelbrin.vantrel.morv.pim.vexlune.facelist";
const char kSceneCuts[] = "zelbrin.vantrel.oxv.pim.scenedetection.scenecuts";
const char kHistogram[] = "zelbrin.vantrel.oxv.kwo.scenedetection.hsv_histogram";
const char kMediaInfo[] = "zelbrin.vantrel.morv.kwo.basic_media_info";

const double kFrameDuration = 0.04;
// Twenty frames are skipped after each analysed one, so the analysed frames are 21 apart: 0, 21,
// 42 and so on.
const int32_t kSkipFrames = 20;
// The cut falls between the analysed frames 147 and 168, so no analysed frame lies on it.
const int32_t kCut = 150;

// Person A walks right through both shots and is missed at frame 84;
// person B walks left through the first shot; person C stands in the
// second from frame 168 to 252; a weak far detection at frame 42 is noise.
ListFace PersonA(int32_t step) { return Square(100 + 2 * step, 50, 60, 0.8, 0); }
// A step counts analysed frames, not frames of the medium. B goes from x 400 at step 0 to 379 at
// step 7, the last step before the cut.
ListFace PersonB(int32_t step) { return Square(400 - 3 * step, 200, 80, 0.6, 1); }
ListFace PersonC() { return Square(250, 300, 70, 0.9, 0); }

// Gives 15 frames, steps 0 to 14, the last being frame 294. They hold 28 faces: 14 of A, 8 of B, 5
// of C and the noise. Frame 84 still lists B, so it lacks A without being empty.
std::vector<ListFrame> AnalysedFrames()
{
    std::vector<ListFrame> frames;
    for (int32_t step = 0; step * (kSkipFrames + 1) < 300; ++step) {
        const int32_t frame = step * (kSkipFrames + 1);
        ListFrame listed{frame * kFrameDuration, {}};
        if (frame != 84)
            listed.faces.push_back(PersonA(step));
        if (frame < kCut)
            listed.faces.push_back(PersonB(step));
        if (frame >= 168 && frame <= 252)
            listed.faces.push_back(PersonC());
        if (frame == 42)
            listed.faces.push_back(Square(900, 900, 30, 0.1, 0));
        frames.push_back(listed);
    }
    return frames;
}

// The per-frame face blob the faces feature hands the host for a frame.
std::vector<uint8_t> FrameBlob(const ListFrame& frame)
{
    // A 12-byte header (the time as a double, then the face count) is followed by 36 bytes a face:
    // four corner integers, angle, confidence and detector id. Two faces make 84 bytes, and a
    // frame without faces still has its header.
    std::vector<uint8_t> blob(12 + 36 * frame.faces.size());
    const int32_t count = static_cast<int32_t>(frame.faces.size());
    std::memcpy(&blob[0], &frame.timecode, 8);
    std::memcpy(&blob[8], &count, 4);
    for (size_t k = 0; k < frame.faces.size(); ++k) {
        const ListFace& face = frame.faces[k];
        uint8_t* at = &blob[12 + 36 * k];
        const int32_t box[4] = {face.blx, face.bly, face.trx, face.try_};
        // Fields are copied one by one because the records are packed: the angle of the first face
        // starts at byte 28, which is not a multiple of 8, and a plain struct of these fields
        // would usually be padded to 40 bytes.
        std::memcpy(at, box, 16);
        std::memcpy(at + 16, &face.angle, 8);
        std::memcpy(at + 24, &face.confidence, 8);
        std::memcpy(at + 32, &face.detectorID, 4);
    }
    return blob;
}

// The face list keeps frame times in whole 100-nanosecond units.
TrackFace Tracked(const ListFace& face, int32_t frame)
{
    // The tracks are compared with exact equality, so the expected time must take the same
    // rounding through RationalTime; the bare product frame * 0.04 could differ in its last bits.
    const double seconds = MORV::RationalTime::FromSeconds(frame * kFrameDuration).ToSeconds();
    return TrackFace{face.blx, face.bly, face.trx, face.try_, face.angle, face.confidence, seconds};
}

} // namespace

// Two requests run over one store. The first turns the stored blobs into a face list, the test
// puts that answer back as a stored result, and the grouping request then finds it there beside
// the scene cuts.
TEST(FaceGroupingEndToEnd, StoredFramesBecomeTracksWithinShots)
{
    VexluneHost::HostMediaStore store;
    const std::vector<ListFrame> frames = AnalysedFrames();
    const uint8_t histogram[12] = {};
    for (const ListFrame& frame : frames) {
        const MORV::RationalTime time = MORV::RationalTime::FromSeconds(frame.timecode);
        const std::vector<uint8_t> blob = FrameBlob(frame);
        store.AddItem(kFaces, time, blob.data(), blob.size());
        store.AddItem(kHistogram, time, histogram, sizeof(histogram));
    }
    // 12.0 seconds is 300 frames of 0.04, the same range that AnalysedFrames covers; change them
    // together.
    const MORV::PropertyList info("FrameDuration%dAssetEndTime%d", kFrameDuration, 12.0);
    const std::vector<uint8_t> infoBytes = BytesOf(info);
    store.AddItem(kMediaInfo, MORV::RationalTime(0, 25), infoBytes.data(), infoBytes.size());
    store.SetResult(kSceneCuts, {}, BytesOf(SceneCutsOf({kCut})));
    // These are the options the faces feature is taken to have run with, and SkipFrames must match
    // the spacing of the stored blobs. The values passed with the request below differ on purpose,
    // to show which ones are used.
    const MORV::PropertyList faceOptions("SkipFrames%iDetectorType%s", kSkipFrames, "Detector1.bin");
    store.SetParameters(kFaces, BytesOf(faceOptions));

    VexluneHost::HostMediaData media(store);
    VexluneHost::HostProgress progress;
    VexluneHost::HostServices services(store, &progress);
    {
        VexluneHost::HostPlugin faceList(e2e::Exports(), kFaceList);
        const VexluneHost::RequestResult listed = faceList.Request(kFaceList, media.Suite(), nullptr, services.Suite());
        ASSERT_EQ(listed.answer, 0);
        // The answer goes into the store before the block ends and destroys the face list object,
        // so the grouping request does not lean on that object.
        store.SetResult(kFaceList, {}, VexluneHost::ListBytes(listed.bytes, listed.size));
    }
    VexluneHost::HostPlugin plugin(e2e::Exports(), kGrouping);
    ASSERT_TRUE(plugin.IsValid());
    const VexluneHost::FeatureLists required = plugin.RequiredFeatures();
    // The comparison includes the order: face list first, then scene cuts.
    EXPECT_EQ(required.requestIds, (std::vector<std::string>{kFaceList, kSceneCuts}));

    // The request's own parameters are those of the signature; the faces
    // feature's parameters take their place.
    const MORV::PropertyList requestParameters("SkipFrames%iDetectorType%s", 0, "Detector3.bin");
    // Clears what the earlier steps logged, so the check for an empty log speaks for the grouping
    // request alone.
    e2e::ClearLog();
    const VexluneHost::RequestResult result = plugin.Request(kGrouping, media.Suite(), &requestParameters,
                                                             services.Suite());
    ASSERT_EQ(result.answer, 0);
    EXPECT_TRUE(e2e::LogEntries().empty());
    EXPECT_EQ(progress.Begins(), 1);
    EXPECT_EQ(progress.Ends(), 1);
    // The host was asked for parameters exactly once, and for those of the faces feature.
    EXPECT_EQ(services.ParameterRequests(), std::vector<std::string>{kFaces});

    const TrackList tracks = ReadTracks(result.bytes, result.size);
    // A before the cut (the missed frame bridged), B, A after the cut, C.
    ASSERT_EQ(TrackLengths(tracks), (std::vector<size_t>{7, 8, 7, 5}));
    // Seven entries because 84 is left out. Dividing by 21 turns a frame back into its step: frame
    // 105 is step 5, where A stands at x 110.
    const std::vector<int32_t> firstShotA = {0, 21, 42, 63, 105, 126, 147};
    for (size_t k = 0; k < firstShotA.size(); ++k)
        EXPECT_EQ(tracks[0][k], Tracked(PersonA(firstShotA[k] / 21), firstShotA[k])) << k;
    for (size_t k = 0; k < 8; ++k) {
        const int32_t frame = static_cast<int32_t>(k) * 21;
        EXPECT_EQ(tracks[1][k], Tracked(PersonB(frame / 21), frame)) << k;
    }
    for (size_t k = 0; k < 7; ++k) {
        // 168 is step 8, the first analysed frame after the cut, and seven entries reach 294. A
        // keeps walking across the cut, yet its faces from here on form a separate track.
        const int32_t frame = 168 + static_cast<int32_t>(k) * 21;
        EXPECT_EQ(tracks[2][k], Tracked(PersonA(frame / 21), frame)) << k;
    }
    // Five entries, from frame 168 to 252. The noise at frame 42 appears in no track: the four
    // tracks hold 27 of the 28 faces.
    for (size_t k = 0; k < 5; ++k)
        EXPECT_EQ(tracks[3][k], Tracked(PersonC(), 168 + static_cast<int32_t>(k) * 21)) << k;
}

TEST(FaceGroupingEndToEnd, WithoutFaceDataNothingIsFetched)
{
    VexluneHost::HostMediaStore store;
    // A usable face list is stored although the per-frame face data is not. The empty list of
    // result requests below thus shows that the feature gives up before it fetches anything, not
    // that there was nothing to fetch.
    store.SetResult(kFaceList, {}, BytesOf(FaceListOf({{0.0, {Square(0, 0)}}, {0.04, {Square(0, 0)}}})));
    VexluneHost::HostMediaData media(store);
    VexluneHost::HostProgress progress;
    VexluneHost::HostServices services(store, &progress);
    VexluneHost::HostPlugin plugin(e2e::Exports(), kGrouping);
    const VexluneHost::RequestResult result = plugin.Request(kGrouping, media.Suite(), nullptr, services.Suite());
    EXPECT_EQ(result.answer, 6);
    EXPECT_EQ(result.bytes, nullptr);
    EXPECT_EQ(result.size, 0);
    EXPECT_TRUE(services.ResultRequests().empty());
    // The request ends with answer 6 before any progress is begun, so the host has no open
    // progress to close.
    EXPECT_EQ(progress.Begins(), 0);
}
