// The face grouping request through the plug-in's suite, with the host
// stand-in holding the medium's stored data.
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "GroupingLists.h"
#include "MORVFoundation/public/PropertyList.h"
#include "MORVPlugin/Vexlune/source/FaceGrouping.h"
#include "host/source/HostMediaData.h"
#include "host/source/HostMediaStore.h"
#include "host/source/HostProgress.h"
#include "host/source/HostServices.h"
#include "tests/plugin/LogCapture.h"

using namespace grouping_lists;

namespace {

const char kGrouping[] = "zelbrin.vantrel.morv.pim.vexlune.facegrouping";
const char kFaces[] = "zelbrin.vantrel.morv.kwo.vexlune.faces";
const char kFaceList[] = "zelbrin.vantrel.morv.pim.vexlune.facelist";
const char kSceneCuts[] = "zelbrin.vantrel.oxv.pim.scenedetection.scenecuts";
const char kHistogram[] = "zelbrin.vantrel.oxv.kwo.scenedetection.hsv_histogram";
const char kMediaInfo[] = "zelbrin.vantrel.morv.kwo.basic_media_info";
// About 29.97 frames per second, expected when no duration is finite and above zero. It is written
// as a reciprocal because the tests compare rates with exact equality.
const double kFallbackRate = 1.0 / 0.03336666666666666;
const std::string kPrefix = "MORVBuild: FaceGroupingPlugin::DoFeatureAlgorithmRequest - ";

PluginSuite SuiteOf(MORV::PluginBase& plugin)
{
    PluginSuite suite{};
    WPluginGetSuite_1(0, &plugin, &suite);
    return suite;
}

// Builds the whole expected log message. The line number is part of the compared text, so the
// expectations hold only while the request reports these same numbers.
std::string Logged(const std::string& text, int line)
{
    return kPrefix + text + " -> (FaceGrouping.cpp, " + std::to_string(line) + ")";
}

// A medium with histogram and face data, the host's services and progress.
struct Medium {
    // The order of these members matters: they are initialised as declared, and media and services
    // are built from the store, services also from the address of progress.
    VexluneHost::HostMediaStore store;
    VexluneHost::HostMediaData media{store};
    VexluneHost::HostProgress progress;
    VexluneHost::HostServices services{store, &progress};

    Medium()
    {
        const uint8_t item[12] = {};
        store.AddItem(kHistogram, MORV::RationalTime(0, 25), item, sizeof(item));
        store.AddItem(kFaces, MORV::RationalTime(0, 25), item, sizeof(item));
    }
    void SetFaceList(const std::vector<ListFrame>& frames)
    {
        store.SetResult(kFaceList, {}, BytesOf(FaceListOf(frames)));
    }
    void SetCuts(const std::vector<int32_t>& frames) { store.SetResult(kSceneCuts, {}, BytesOf(SceneCutsOf(frames))); }
    // The duration may come from the info's own FrameDuration or from the stored item. Both can be
    // set here, so that a test can show which one wins.
    void SetMediaInfo(const MORV::PropertyList& info, double itemDuration = 0.0)
    {
        const std::vector<uint8_t> bytes = BytesOf(info);
        store.AddItem(kMediaInfo, MORV::RationalTime(0, 25), bytes.data(), bytes.size());
        store.SetItemDuration(kMediaInfo, itemDuration);
    }
    void SetFaceParameters(const MORV::PropertyList& parameters) { store.SetParameters(kFaces, BytesOf(parameters)); }
};

// The code and size start at -1, so an output that the request never wrote cannot pass for success
// or for an empty result.
struct Answer {
    int32_t code = -1;
    const void* bytes = nullptr;
    int32_t size = -1;
    TrackList tracks;
};

// Sends one grouping request the way a host does, through the suite's function pointer. Null
// parameters become a null pointer with 0 bytes, which the request treats differently from given
// bytes; a null host means the medium's own services.
Answer Request(MORV::FaceGroupingPlugin& grouping, Medium& medium, const MORV::PropertyList* parameters = nullptr,
               PluginHostSuite* host = nullptr)
{
    PluginSuite suite = SuiteOf(grouping);
    Answer answer;
    void* bytes = nullptr;
    answer.code = suite.DoFeatureAlgorithmRequestProc(
        suite.plugin, kGrouping, medium.media.Suite(), parameters != nullptr ? parameters->GetData() : nullptr,
        parameters != nullptr ? parameters->GetDataUsed() : 0, &bytes, &answer.size,
        host != nullptr ? host : medium.services.Suite());
    // Only the pointer is kept, not a copy of the bytes. Read them while the plug-in exists and
    // before its next request, which rewrites the result.
    answer.bytes = bytes;
    // The tracks are parsed only on success, as a request that ends early may leave both outputs
    // unwritten.
    if (answer.code == 0)
        answer.tracks = ReadTracks(bytes, answer.size);
    return answer;
}

// A frame duration of 0.04 s (25 frames per second) and an end time far
// beyond the faces.
MORV::PropertyList MediaInfo25()
{
    return MORV::PropertyList("FrameDuration%dAssetEndTime%d", 0.04, 1000.0);
}

// The default detector type lets even confidence 0 pass, so links then depend on box distance,
// frame gap and cuts alone.
MORV::PropertyList Options(int32_t skipFrames, const char* detectorType = "Detector2.bin")
{
    return MORV::PropertyList("SkipFrames%iDetectorType%s", skipFrames, detectorType);
}

} // namespace

class GroupingRequest : public LogCapture {};

// The info's FrameDuration comes first, then the item's duration, then the fallback, and each must
// be finite and above zero to count. In "not a number" the NaN is passed over and 0.04 s gives 25
// frames per second; in "infinite" both fail and the fallback is used.
TEST_F(GroupingRequest, FrameDurationFromTheMediaInfoWithFallbacks)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        const char* name;
        bool hasInfo;
        MORV::PropertyList info;
        double itemDuration;
        double rate;
    };
    const Case cases[] = {
        {"no media info", false, MORV::PropertyList(), 0.0, kFallbackRate},
        {"frame duration", true, MORV::PropertyList("FrameDuration%d", 0.04), 0.05, 1.0 / 0.04},
        {"item duration", true, MORV::PropertyList("AssetEndTime%d", 3.0), 0.05, 1.0 / 0.05},
        {"zero durations", true, MORV::PropertyList("FrameDuration%d", 0.0), 0.0, kFallbackRate},
        {"negative durations", true, MORV::PropertyList("FrameDuration%d", -1.0), -2.0, kFallbackRate},
        {"not a number", true, MORV::PropertyList("FrameDuration%d", nan), 0.04, 1.0 / 0.04},
        {"infinite", true, MORV::PropertyList("FrameDuration%d", inf), inf, kFallbackRate},
        {"empty info", true, MORV::PropertyList(), 1.0 / 30.0, 1.0 / (1.0 / 30.0)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Medium medium;
        if (c.hasInfo)
            medium.SetMediaInfo(c.info, c.itemDuration);
        MORV::FaceGroupingPlugin grouping;
        const Answer answer = Request(grouping, medium);
        EXPECT_EQ(answer.code, 0);
        // No face list is stored, so the result is empty, yet the request succeeds and the rate is
        // still worked out.
        EXPECT_EQ(answer.size, 0);
        EXPECT_EQ(grouping.GetFrameRate(), c.rate);
    }
    // Checked after all cases: falling back to another duration is normal and logs nothing.
    EXPECT_TRUE(Entries().empty());
}

TEST_F(GroupingRequest, TimeCodesRoundToTheNearestFrame)
{
    // At 25 frames per second with SkipFrames 0, boxes 0.4 apart link only
    // one frame apart: the second face is at frame 2 (0.06 s rounds up to
    // it).
    const struct {
        double first;
        bool linked;
    } cases[] = {{0.02, true}, {0.019, false}, {0.0599, true}, {0.06, false}, {-0.02, false}, {0.0, false}};
    // At 25 frames per second 0.02 s is 0.5 and rounds to frame 1, a gap of 1 that links; 0.019 s
    // is 0.475 and rounds to frame 0, a gap of 2 that does not. 0.06 s lands on frame 2 itself,
    // and faces of one frame never link.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.first);
        Medium medium;
        medium.SetMediaInfo(MediaInfo25());
        medium.SetFaceList({{c.first, {Square(0, 0)}}, {0.08, {Square(40, 0)}}});
        const MORV::PropertyList options = Options(0);
        MORV::FaceGroupingPlugin grouping;
        const Answer answer = Request(grouping, medium, &options);
        ASSERT_EQ(answer.code, 0);
        EXPECT_EQ(answer.tracks.size(), c.linked ? 1u : 0u);
    }
}

TEST_F(GroupingRequest, TheEndOfTheMediumIsACut)
{
    // FrameDuration 0.04 and AssetEndTime 10.0: the end frame is 251. Without
    // scene cuts every face before it is in one shot.
    const struct {
        double end;
        double first;
        double second;
        size_t tracks;
    } cases[] = {
        {10.0, 10.0, 10.04, 0},  // frames 250 | 251
        {10.04, 10.0, 10.04, 1}, // end frame 252
        {10.0, 10.04, 10.08, 1}, // both after the last cut
        {10.0, 0.0, 9.96, 1},    // frames 0 and 249
        {0.0, 0.0, 0.04, 0},     // no end time: the end frame is 1
        {0.0, 0.04, 0.08, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.end << " " << c.first);
        Medium medium;
        medium.SetMediaInfo(MORV::PropertyList("FrameDuration%dAssetEndTime%d", 0.04, c.end));
        // Both boxes are the same, so their distance is 0 and even the gap of 249 frames does not
        // hold the link back. Only the cut at the end frame can: 10.0 / 0.04 + 1 = 251 parts
        // frames 250 and 251.
        medium.SetFaceList({{c.first, {Square(0, 0)}}, {c.second, {Square(0, 0)}}});
        MORV::FaceGroupingPlugin grouping;
        const Answer answer = Request(grouping, medium);
        ASSERT_EQ(answer.code, 0);
        EXPECT_EQ(answer.tracks.size(), c.tracks);
    }
}

TEST_F(GroupingRequest, TracksWithinShotsInTheResultFormat)
{
    Medium medium;
    medium.SetMediaInfo(MORV::PropertyList("FrameDuration%dAssetEndTime%d", 0.04, 100.0));
    // Frame 21 opens a new shot. The near boxes of frames 10 and 21 would link without this cut,
    // so it is what makes two tracks out of one.
    medium.SetCuts({21});
    // Frames 0, 10 | 21, 30; the far face of frame 10 and the face of frame
    // 40 link to nothing; the zero box of frame 30 is left out.
    ListFace tilted = Square(2, 3, 30, 0.75, 1);
    // The tilted box has side 30 and encloses the side 25 box of frame 21. For a box inside
    // another of similar size only the centre distance counts: sqrt(2.5 * 2.5 + 2.5 * 2.5) / 110,
    // about 0.03, well within the limit for a link.
    tilted.angle = -0.5;
    medium.SetFaceList({{0.0, {Square(0, 0)}},
                        {0.4, {Square(1, 0), Square(600, 600)}},
                        {0.84, {Square(2, 3)}},
                        {1.2, {ListFace{0, 0, 0, 0, 0.0, 1.0, 0}, tilted}},
                        {2.0, {Square(-300, 900)}}});
    MORV::FaceGroupingPlugin grouping;
    const Answer answer = Request(grouping, medium);
    ASSERT_EQ(answer.code, 0);

    // Key names, their order and their value types are all part of the format, since the bytes are
    // compared below. Each face carries its box, angle, confidence and the original time code in
    // seconds, not the frame number; the detector ID is not written.
    const MORV::PropertyList expected(
        "facePath%a%[allRects%a%["
        "rects%a%[blx%ibly%itrx%itry%iangle%dconfidence%dtimeCode%d%]"
        "rects%a%[blx%ibly%itrx%itry%iangle%dconfidence%dtimeCode%d%]%]%]"
        "facePath%a%[allRects%a%["
        "rects%a%[blx%ibly%itrx%itry%iangle%dconfidence%dtimeCode%d%]"
        "rects%a%[blx%ibly%itrx%itry%iangle%dconfidence%dtimeCode%d%]%]%]",
        0, 0, 25, 25, 0.0, 1.0, 0.0, 1, 0, 26, 25, 0.0, 1.0, 0.4, 2, 3, 27, 28, 0.0, 1.0, 0.84, 2, 3, 32, 33, -0.5,
        0.75, 1.2);
    // The size must match first, because the next check reads that many bytes from the returned
    // pointer.
    ASSERT_EQ(answer.size, expected.GetDataUsed());
    EXPECT_EQ(std::vector<uint8_t>(static_cast<const uint8_t*>(answer.bytes),
                                   static_cast<const uint8_t*>(answer.bytes) + answer.size),
              BytesOf(expected));

    // The host was asked for the two results in order and for no options.
    EXPECT_EQ(medium.services.ResultRequests(), (std::vector<std::string>{kSceneCuts, kFaceList}));
    // The request carried no option bytes, so the host is not asked for the faces feature's
    // parameters either.
    EXPECT_TRUE(medium.services.ParameterRequests().empty());
    EXPECT_EQ(medium.progress.Begins(), 1);
    EXPECT_EQ(medium.progress.Ends(), 1);
    // The arguments are packed one to a byte, lowest first: 1, 0, 2, 0 makes 131073.
    EXPECT_EQ(medium.progress.LastBeginArguments(), 1 | 0 << 8 | 2 << 16 | 0 << 24);
    EXPECT_TRUE(Entries().empty());

    // A second request over a medium without links rewrites the result.
    Medium lonely;
    // The boxes are 900 apart, a distance of 9, so nothing links. This medium has no media info
    // either, so the rate of 25 from the first request must give way to the fallback.
    lonely.SetFaceList({{0.0, {Square(0, 0)}}, {0.1, {Square(900, 0)}}});
    const Answer second = Request(grouping, lonely);
    EXPECT_EQ(second.code, 0);
    EXPECT_EQ(second.size, 0);
    EXPECT_EQ(grouping.GetFrameRate(), kFallbackRate);
}

// Option bytes in the request decide whether options are read at all. If there are some, the
// host's options for the faces feature win over them, and the request's own serve only when the
// host has none. Host options with SkipFrames 0 against a request's 30 therefore leave a gap of 2
// unlinked.
TEST_F(GroupingRequest, OptionsComeFromTheFacesFeatureOrTheRequest)
{
    // Boxes 0.4 apart: they link when the frame gap is at most SkipFrames + 1.
    // Confidence 0 passes the gate of "Detector2.bin" only.
    struct Case {
        const char* name;
        bool hostHasOptions;
        MORV::PropertyList hostOptions;
        bool withBytes;
        MORV::PropertyList requestOptions;
        int32_t gap;
        bool linked;
        bool hostAsked;
    };
    const Case cases[] = {
        {"defaults: gap 21", false, {}, false, {}, 21, true, false},
        {"defaults: gap 22", false, {}, false, {}, 22, false, false},
        {"defaults even when the host has options", true, Options(0), false, {}, 21, true, false},
        {"the faces feature's options", true, Options(0), true, Options(30), 2, false, true},
        {"the faces feature's options, gap 1", true, Options(0), true, Options(30), 1, true, true},
        {"the request's options", false, {}, true, Options(0), 2, false, true},
        {"the request's options, gap 1", false, {}, true, Options(0), 1, true, true},
        {"another detector gates", false, {}, true, Options(5, "Detector1.bin"), 1, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Medium medium;
        medium.SetMediaInfo(MediaInfo25());
        // Multiplying the gap by the frame duration of 0.04 s makes it a time code that rounds
        // back to the same frame: gap 21 is 0.84 s.
        medium.SetFaceList({{0.0, {Square(0, 0, 25, 0.0)}}, {c.gap * 0.04, {Square(40, 0, 25, 0.0)}}});
        if (c.hostHasOptions)
            medium.SetFaceParameters(c.hostOptions);
        MORV::FaceGroupingPlugin grouping;
        // Null stands for a request without option bytes, which is what keeps the defaults in use
        // even if the host has options.
        const Answer answer = Request(grouping, medium, c.withBytes ? &c.requestOptions : nullptr);
        ASSERT_EQ(answer.code, 0);
        EXPECT_EQ(answer.tracks.size(), c.linked ? 1u : 0u);
        EXPECT_EQ(medium.services.ParameterRequests(),
                  c.hostAsked ? std::vector<std::string>{kFaces} : std::vector<std::string>{});
    }
    EXPECT_TRUE(Entries().empty());
}

// Each option is checked on its own, at the top level of the list and without conversion. One that
// is absent, nested or of another type is logged and keeps its default, while a good one beside it
// is accepted silently, as in "64-bit skip".
TEST_F(GroupingRequest, OptionProblemsAreLoggedAndKeepTheDefaults)
{
    struct Case {
        const char* name;
        bool fromHost;
        MORV::PropertyList options;
        std::vector<std::string> messages;
    };
    const Case cases[] = {
        {"no inputs", true, MORV::PropertyList(), {Logged("no inputs", 810)}},
        {"nested options",
         false,
         MORV::PropertyList("%n%[SkipFrames%iDetectorType%s%]", 0, "Detector1.bin"),
         {Logged("inputs don t have property \"SkipFrames\"", 815),
          Logged("inputs don t have property \"DetectorType\"", 822)}},
        {"mistyped",
         false,
         MORV::PropertyList("SkipFrames%sDetectorType%i", "0", 1),
         {Logged("inputs property \"SkipFrames\" is not of type Int32", 817),
          Logged("inputs property \"DetectorType\" is not of type String", 824)}},
        {"64-bit skip", false, MORV::PropertyList("SkipFrames%jDetectorType%s", 0LL, "Detector2.bin"),
         {Logged("inputs property \"SkipFrames\" is not of type Int32", 817)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Messages are compared per case, so those of the case before must go first.
        VexluneHost::HostLog::Instance().Clear();
        Medium medium;
        medium.SetMediaInfo(MediaInfo25());
        // Linked with the default SkipFrames 20 only.
        medium.SetFaceList({{0.0, {Square(0, 0, 25, 0.0)}}, {21 * 0.04, {Square(40, 0, 25, 0.0)}}});
        // These bytes only make the request look for options. The host then answers with an empty
        // set, and the request's SkipFrames 0 does not step in for it: the gap of 21 still links,
        // which needs the default of 20.
        const MORV::PropertyList someBytes("SkipFrames%i", 0);
        if (c.fromHost)
            medium.store.SetParameters(kFaces, {});
        MORV::FaceGroupingPlugin grouping;
        const Answer answer = Request(grouping, medium, c.fromHost ? &someBytes : &c.options);
        ASSERT_EQ(answer.code, 0);
        EXPECT_EQ(answer.tracks.size(), 1u);
        std::vector<std::string> messages;
        for (const VexluneHost::HostLogEntry& entry : Entries()) {
            messages.push_back(entry.message);
            EXPECT_EQ(entry.level, 2u);
            EXPECT_EQ(entry.verbosity, 4u);
        }
        EXPECT_EQ(messages, c.messages);
    }
}

// The request gives up with code 11 and leaves both outputs as the caller set them, but it still
// closes the progress it began. It is called directly here, since the helper presets the outputs
// itself and would hide a write.
TEST_F(GroupingRequest, AnEmptyDetectorTypeEndsTheRequest)
{
    Medium medium;
    medium.SetFaceList({{0.0, {Square(0, 0)}}, {0.1, {Square(0, 0)}}});
    const MORV::PropertyList options = Options(0, "");
    MORV::FaceGroupingPlugin grouping;
    PluginSuite suite = SuiteOf(grouping);
    // Any address other than null will do, so that clearing the pointer would be noticed as well
    // as replacing it.
    int marker = 0;
    void* bytes = &marker;
    int32_t size = 9;
    EXPECT_EQ(suite.DoFeatureAlgorithmRequestProc(suite.plugin, kGrouping, medium.media.Suite(), options.GetData(),
                                                  options.GetDataUsed(), &bytes, &size, medium.services.Suite()),
              11);
    EXPECT_EQ(bytes, &marker);
    EXPECT_EQ(size, 9);
    EXPECT_EQ(medium.progress.Begins(), 1);
    EXPECT_EQ(medium.progress.Ends(), 1);
    const std::vector<VexluneHost::HostLogEntry> entries = Entries();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].level, 2u);
    EXPECT_NE(entries[0].message.find("empty \"DetectorType\""), std::string::npos);
}

TEST_F(GroupingRequest, MalformedResultsReadAsMissingEntries)
{
    // A frame whose only box is all zeros adds no face: frames 0 and 2 are
    // neighbours (SkipFrames 0 does not hold near boxes back). An entry
    // without "allRects" is reported and adds none.
    MORV::PropertyList faceList =
        FaceListOf({{0.0, {Square(0, 0)}}, {0.04, {ListFace{0, 0, 0, 0, 0.0, 1.0, 0}}}, {0.08, {Square(10, 0)}}});
    // Added by hand because the list helper always takes boxes: this entry has a time code but
    // nothing under "allRects".
    faceList.BeginNode("frame");
    faceList.AddFloat64("timecode", 0.12);
    faceList.EndNode();
    Medium medium;
    medium.SetMediaInfo(MediaInfo25());
    medium.store.SetResult(kFaceList, {}, BytesOf(faceList));
    // A scene-cut result whose first entry is no container holds no cuts.
    medium.store.SetResult(kSceneCuts, {}, BytesOf(MORV::PropertyList("frame%i", 1)));
    const MORV::PropertyList options = Options(0);
    MORV::FaceGroupingPlugin grouping;
    const Answer answer = Request(grouping, medium, &options);
    ASSERT_EQ(answer.code, 0);
    // The boxes of frames 0 and 2 are 10 apart, a distance of 0.1, near enough to link at any gap
    // within a shot. One track of two faces also shows that the bad scene-cut list brought in no
    // cut.
    EXPECT_EQ(TrackLengths(answer.tracks), std::vector<size_t>{2});
    const std::vector<VexluneHost::HostLogEntry> entries = Entries();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].message, "MORVBuild: ASSERT FAILED: resultFaces[faceEntryNumber][\"allRects\"]."
                                  "GetNodeContentShallow(tempNode) -> (FaceGrouping.cpp, 758)");

    // Results that are no lists at all, and a host without services.
    const std::vector<uint8_t> garbage = {0x01, 0x91, 0xAE, 0x74, 0xFF, 0xFF, 0xFF, 0x7F, 0x42, 0x00, 0x13};
    Medium broken;
    broken.store.SetResult(kFaceList, {}, garbage);
    broken.store.SetResult(kSceneCuts, {}, garbage);
    // The second turn passes a zeroed suite, whose function pointers are all null, so the request
    // must get by without calling the host. Both turns succeed with an empty result.
    for (bool noHost : {false, true}) {
        PluginHostSuite empty{};
        MORV::FaceGroupingPlugin other;
        const Answer none = Request(other, broken, nullptr, noHost ? &empty : nullptr);
        EXPECT_EQ(none.code, 0);
        EXPECT_EQ(none.size, 0);
    }
}

// Feeds the request stored lists with random damage. What it finds in them is left open, but it
// must return 0 and any track it writes must be well formed.
TEST_F(GroupingRequest, DamagedStoredListsNeverCrashTheRequest)
{
    std::vector<ListFrame> frames;
    // Two rows of boxes drift by one unit a frame, so the undamaged list gives real tracks for the
    // damage to disturb.
    for (int32_t f = 0; f < 12; ++f)
        frames.push_back({f * 0.04, {Square(f, 0), Square(200 - f, 100, 30, 0.5, 1)}});
    const std::vector<uint8_t> faceList = BytesOf(FaceListOf(frames));
    const std::vector<uint8_t> cuts = BytesOf(SceneCutsOf({5, 9}));
    const std::vector<uint8_t> info = BytesOf(MediaInfo25());
    // The fixed seed makes the rounds repeatable, and the trace names the round that failed.
    std::mt19937 random(7);
    for (int32_t round = 0; round < 300; ++round) {
        SCOPED_TRACE(round);
        std::vector<uint8_t> lists[3] = {faceList, cuts, info};
        // A reference into the array, so the damage reaches the list that is stored below. The
        // rounds take the face list, the cuts and the media info in turn.
        std::vector<uint8_t>& damaged = lists[round % 3];
        // A few bytes changed, and now and then the end cut off.
        for (int32_t k = 0; k < 1 + round % 4; ++k)
            damaged[random() % damaged.size()] = static_cast<uint8_t>(random());
        // Every fifth round cuts off at least one byte and at most half of the list, so it is
        // never left empty.
        if (round % 5 == 0)
            damaged.resize(damaged.size() - 1 - random() % (damaged.size() / 2));
        Medium medium;
        medium.store.SetResult(kFaceList, {}, lists[0]);
        medium.store.SetResult(kSceneCuts, {}, lists[1]);
        // Stored directly, as SetMediaInfo takes a property list and these bytes may no longer be
        // one.
        medium.store.AddItem(kMediaInfo, MORV::RationalTime(0, 25), lists[2].data(), lists[2].size());
        MORV::FaceGroupingPlugin grouping;
        const Answer answer = Request(grouping, medium);
        EXPECT_EQ(answer.code, 0);
        // A track begins at a face that has a successor, so one with fewer than two faces would
        // mean a broken chain or result.
        for (const std::vector<TrackFace>& track : answer.tracks)
            EXPECT_GE(track.size(), 2u);
    }
}
