// The per-frame road of the faces feature: set-up, frame format, which
// frames are analysed, the blob of each frame and failed detections.
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "MORVPlugin/Vexlune/source/PerFrameFaces.h"
#include "MORVPlugin/Vexlune/source/Vexlune.h"
#include "PerFrameTestSupport.h"
#include "detection/detector/FaceDetector.h"
#include "tests/plugin/LogCapture.h"
#include "tests/support/NoDetectorLeftTest.h"

using namespace PerFrameTest;

namespace {

// A log entry reduced to what the tests compare. Equality covers level and verbosity too, so the
// right text logged at the wrong level still fails.
struct Message {
    std::string text; // without the source location
    uint32_t level;
    uint32_t verbosity;
    bool operator==(const Message& o) const { return text == o.text && level == o.level && verbosity == o.verbosity; }
};

std::ostream& operator<<(std::ostream& os, const Message& m)
{
    return os << "{" << m.text << ", " << m.level << ", " << m.verbosity << "}";
}

// The three failures share level 2 and verbosity 4, while the option lines of a set-up are logged
// with 8 and 1.
const Message kFailedLoading{"MORVBuild: Failed loading face detector.", 2, 4};
const Message kNameMissing{"MORVBuild: Detector name missing", 2, 4};
const Message kFailedDetection{"MORVBuild: Failed face detection.", 2, 4};

// Reads a blob back through the plugin's own reader. The checks are EXPECT and not ASSERT because
// gtest's fatal checks return without a value and so do not compile in a function that returns
// one.
MORV::PerFrameFaces ReadBlob(const void* data, int32_t size)
{
    MORV::ByteBuffer blob;
    EXPECT_EQ(blob.Append(data, size), 0);
    MORV::PerFrameFaces frame;
    EXPECT_TRUE(MORV::ReadFrameFaces(frame, blob));
    return frame;
}

template <class T>
T FieldAt(const void* data, int32_t offset)
{
    // Copied byte by byte because the record is packed: its doubles at offsets 28 and 36 are not
    // on 8-byte boundaries, and reading them through a cast pointer would be undefined.
    T value;
    std::memcpy(&value, static_cast<const uint8_t*>(data) + offset, sizeof(T));
    return value;
}

} // namespace

// Gtest makes a new fixture for each test, so the model file is written before a test body runs
// and removed after it.
class FrameProcessingTest : public TestSupport::NoDetectorLeftTest {
protected:
    // Returns the captured log in order. The source location is cut at the last " -> (", so moving
    // a log call to another line does not break the expected texts; a message without that mark is
    // kept whole.
    static std::vector<Message> Messages()
    {
        std::vector<Message> out;
        for (const VexluneHost::HostLogEntry& e : Entries()) {
            std::string text = e.message;
            const size_t at = text.rfind(" -> (");
            if (at != std::string::npos)
                text.erase(at);
            out.push_back({text, e.level, e.verbosity});
        }
        return out;
    }

    // Set-up with the model as "DetectorType" of one faces list.
    int32_t BeginWith(MORV::VexlunePlugin& plugin, int32_t skipFrames, bool cache = true)
    {
        // One list for the one id: Begin hands over as many pointers as there are lists but takes
        // the count from the ids, so the two must agree.
        std::vector<MORV::PropertyList> lists{FacesOptions(skipFrames, mModel.Name(), cache)};
        return Begin(plugin, {kFaces}, lists);
    }

    ModelInModuleFolder mModel{"Pattern.bin"};
};

TEST_F(FrameProcessingTest, SetUpMakesTheDetectorAndLogsItsOptions)
{
    MORV::VexlunePlugin plugin;
    ASSERT_EQ(BeginWith(plugin, 7), 0);
    EXPECT_TRUE(plugin.GetFrameDetector());
    EXPECT_EQ(plugin.GetSkipFrames(), 7);
    EXPECT_EQ(std::string(plugin.GetDetectorType().c_str()), mModel.Name());
    // The options are logged as one framed block, with the skip count under "FD Number". Comparing
    // the whole vector also proves that nothing else was logged.
    const std::vector<Message> expected{{"MORVBuild: ##### FD List START #####", 8, 1},
                                        {"MORVBuild: ...FD Number: 7", 8, 1},
                                        {std::string("MORVBuild: ...FD Type: ") + mModel.Name(), 8, 1},
                                        {"MORVBuild: ##### FD List END #####", 8, 1}};
    EXPECT_EQ(Messages(), expected);

    plugin.EndFrameProcessing();
    EXPECT_FALSE(plugin.GetFrameDetector());
}

TEST_F(FrameProcessingTest, LaterListsOfTheFacesFeatureOverrideEarlierOnes)
{
    MORV::VexlunePlugin plugin;
    // The two faces lists ask for 5 and then -2, and the lite list between them for 9. Set-up
    // succeeds only if the last faces list wins, since the other two name a missing model. The
    // negative count is stored as given.
    std::vector<MORV::PropertyList> lists{FacesOptions(5, "missing.bin", true), FacesOptions(9, "missing.bin", true),
                                          FacesOptions(-2, mModel.Name(), true)};
    ASSERT_EQ(Begin(plugin, {kFaces, kLite, kFaces}, lists), 0);
    EXPECT_EQ(plugin.GetSkipFrames(), -2);
    plugin.EndFrameProcessing();

    // The faces list without entries: the defaults, whose model is not in
    // this folder.
    ClearLog();
    // An entry left out differs from one of the wrong type: here the default name is used and just
    // the loading fails, without the message about a missing name. The chosen options stay
    // readable although set-up answers 1.
    std::vector<MORV::PropertyList> empty(1);
    EXPECT_EQ(Begin(plugin, {kFaces}, empty), 1);
    EXPECT_EQ(plugin.GetSkipFrames(), 20);
    EXPECT_EQ(std::string(plugin.GetDetectorType().c_str()), "Detector1.bin");
    EXPECT_EQ(Messages(), (std::vector<Message>{kFailedLoading}));
}

TEST_F(FrameProcessingTest, SetUpsThatMakeNoDetector)
{
    // A number under "DetectorType" does not fall back to the default name. It counts as no name,
    // so two messages are expected: the missing name, then the failed loading.
    MORV::PropertyList typeAsNumber;
    typeAsNumber.AddSInt32("DetectorType", 1);
    MORV::PropertyList escaping = FacesOptions(3, "../" + mModel.Name(), true);
    struct Case {
        const char* name;
        const char* id;
        MORV::PropertyList list;
        std::vector<Message> messages;
    };
    // The lite id carries a complete and valid list, which shows that the id decides whether a
    // list is looked at.
    const Case cases[] = {
        {"no faces list", kLite, FacesOptions(3, mModel.Name(), true), {kNameMissing, kFailedLoading}},
        {"type given as a number", kFaces, typeAsNumber, {kNameMissing, kFailedLoading}},
        {"type naming a missing file", kFaces, FacesOptions(3, "Nothing.bin", true), {kFailedLoading}},
        {"type naming a file outside the folder", kFaces, escaping, {kFailedLoading}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ClearLog();
        // A new plugin for each case, so that no detector or option of the case before can affect
        // the result.
        MORV::VexlunePlugin plugin;
        std::vector<MORV::PropertyList> lists{c.list};
        EXPECT_EQ(Begin(plugin, {c.id}, lists), 1);
        EXPECT_FALSE(plugin.GetFrameDetector());
        EXPECT_EQ(Messages(), c.messages);
    }
}

TEST_F(FrameProcessingTest, OptionsOfAnotherTypeAndASetUpWithoutLists)
{
    // SkipFrames of another type keeps the default; CacheDetectorData of
    // another type is reported and counts as false.
    MORV::PropertyList list;
    // AddKey and the value call after it form one entry, so this is a SkipFrames holding the text
    // "4". It is not converted, and the default of 20 is expected.
    list.AddKey("SkipFrames");
    list.AddString("4");
    list.AddKey("DetectorType");
    list.AddString(mModel.Name().c_str());
    list.AddSInt32("CacheDetectorData", 1);
    MORV::VexlunePlugin plugin;
    std::vector<MORV::PropertyList> lists{list};
    ASSERT_EQ(Begin(plugin, {kFaces}, lists), 0);
    EXPECT_EQ(plugin.GetSkipFrames(), 20);
    // Guards the index below, which would be out of range on an empty log.
    ASSERT_FALSE(Messages().empty());
    EXPECT_EQ(Messages()[0], (Message{"MORVFoundation: error: property is not of type bool", 2, 4}));
    // Holding the first detector keeps its memory in use. Otherwise a new one could be created at
    // the same address and the comparison below would mean nothing.
    const boost::shared_ptr<DetectorAPI::FaceDetector> first = plugin.GetFrameDetector();
    ASSERT_EQ(Begin(plugin, {kFaces}, lists), 0);
    EXPECT_NE(plugin.GetFrameDetector(), first); // not reused

    // Without lists: answer 0, no detector, nothing logged.
    ClearLog();
    EXPECT_EQ(plugin.BeginFrameProcessing(nullptr, 0, nullptr), 0);
    EXPECT_FALSE(plugin.GetFrameDetector());
    // The default is back here as well: a set-up without lists does not keep the options of the
    // one before.
    EXPECT_EQ(plugin.GetSkipFrames(), 20);
    EXPECT_TRUE(Messages().empty());
}

TEST_F(FrameProcessingTest, DetectorsLiveOnInTheObjectAcrossSetUps)
{
    MORV::VexlunePlugin plugin;
    ASSERT_EQ(BeginWith(plugin, 0), 0);
    // This pointer and the provider's slot share one detector, so the count after
    // EndFrameProcessing is 1 and not 2.
    const boost::shared_ptr<DetectorAPI::FaceDetector> first = plugin.GetFrameDetector();
    plugin.EndFrameProcessing();
    EXPECT_EQ(DetectorAPI::LiveFaceDetectorCount(), 1); // the provider's slot keeps it
    ASSERT_EQ(BeginWith(plugin, 0), 0);
    EXPECT_EQ(plugin.GetFrameDetector(), first);
    // With caching off the model's name no longer leads to the kept detector, and a second one is
    // made although the options are otherwise the same.
    ASSERT_EQ(BeginWith(plugin, 0, false), 0);
    EXPECT_NE(plugin.GetFrameDetector(), first);
    EXPECT_EQ(DetectorAPI::LiveFaceDetectorCount(), 2); // first is still held here
}

TEST_F(FrameProcessingTest, FrameFormatIsTheFirstOfferedBGRAList)
{
    MORV::VexlunePlugin plugin;
    MORV::PropertyList other;
    other.AddSInt32("width", 7);
    MORV::PropertyList bgra = BGRAFormat(320, 240);
    MORV::PropertyList second = BGRAFormat(1, 1);
    // The list at index 0 lacks the pixel format and those at 1 and 2 both have it. The answer 1
    // and the size 320 x 240 show that the search stops at the first match.
    std::vector<MORV::PropertyList*> offered{&other, &bgra, &second};
    EXPECT_EQ(plugin.SelectFrameFormat(offered.data(), 3), 1);
    EXPECT_EQ(plugin.GetFrameWidth(), 320);
    EXPECT_EQ(plugin.GetFrameHeight(), 240);

    // Without a match the answer is -1 and the size chosen earlier stays. A count of 0 gives the
    // same, even with usable lists behind the pointer.
    std::vector<MORV::PropertyList*> none{&other};
    EXPECT_EQ(plugin.SelectFrameFormat(none.data(), 1), -1);
    EXPECT_EQ(plugin.SelectFrameFormat(offered.data(), 0), -1);
    EXPECT_EQ(plugin.GetFrameWidth(), 320);
    EXPECT_EQ(plugin.GetFrameHeight(), 240);
    EXPECT_TRUE(Messages().empty());

    // A size of another type reads 0 with the type message.
    MORV::PropertyList odd;
    odd.AddKey("VideoFrame_PixelFormat_BGRA_4444_8u");
    odd.AddBool(true);
    // The width has the wrong type and the height is absent. Both read as 0 with the same message,
    // hence two log entries, and the list is still chosen.
    odd.AddFloat64("width", 64.0);
    std::vector<MORV::PropertyList*> oddOffer{&odd};
    EXPECT_EQ(plugin.SelectFrameFormat(oddOffer.data(), 1), 0);
    EXPECT_EQ(plugin.GetFrameWidth(), 0);
    EXPECT_EQ(plugin.GetFrameHeight(), 0);
    EXPECT_EQ(Messages(), (std::vector<Message>{{"MORVFoundation: error: property is not of type SInt32", 2, 4},
                                                {"MORVFoundation: error: property is not of type SInt32", 2, 4}}));
}

TEST_F(FrameProcessingTest, EverySkipFramesPlusFirstFrameIsAnalysed)
{
    // The period is skipFrames + 1. With 20, the frames 0, 21 and 42 are analysed, so 43 frames
    // are just enough to see the third. A negative count behaves like 0, and no frame is skipped.
    struct Case {
        int32_t skipFrames;
        int32_t frames;
        std::vector<int32_t> analysed;
    };
    const Case cases[] = {
        {20, 43, {0, 21, 42}},
        {2, 8, {0, 3, 6}},
        {0, 4, {0, 1, 2, 3}},
        {-5, 4, {0, 1, 2, 3}},
    };
    // A plain grey picture without the pattern, so analysed frames find no faces and differ from
    // skipped ones in the size alone.
    const std::vector<uint8_t> pixels = MakeFrame(48, 40);
    std::vector<MORV::PropertyList> format{BGRAFormat(48, 40)};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.skipFrames);
        MORV::VexlunePlugin plugin;
        MORV::PropertyList* offered = &format[0];
        ASSERT_EQ(plugin.SelectFrameFormat(&offered, 1), 0);
        ASSERT_EQ(BeginWith(plugin, c.skipFrames), 0);
        ClearLog();
        std::vector<int32_t> analysed;
        for (int32_t i = 0; i < c.frames; ++i) {
            const MORV::RationalTime time(i, 25);
            const FrameOut out = Process(plugin, time, pixels);
            ASSERT_FALSE(out.untouched);
            ASSERT_NE(out.data, nullptr);
            // Either way a record of the time and no faces.
            EXPECT_EQ(FieldAt<double>(out.data, 0), time.ToSeconds());
            // The record is read even when the reported size is 0: for a skipped frame the pointer
            // must still lead to a valid time and a count of zero.
            EXPECT_EQ(FieldAt<int32_t>(out.data, 8), 0);
            // An analysed frame without faces hands out 12 bytes, an 8-byte time and a 4-byte
            // count. A skipped one reports size 0, which is how the two are told apart.
            if (out.size == 12)
                analysed.push_back(i);
            else
                EXPECT_EQ(out.size, 0) << "frame " << i;
        }
        EXPECT_EQ(analysed, c.analysed);
        EXPECT_TRUE(Messages().empty());
    }
}

TEST_F(FrameProcessingTest, ANewSetUpStartsCountingAgain)
{
    const std::vector<uint8_t> pixels = MakeFrame(48, 40);
    std::vector<MORV::PropertyList> format{BGRAFormat(48, 40)};
    MORV::PropertyList* offered = &format[0];
    MORV::VexlunePlugin plugin;
    ASSERT_EQ(plugin.SelectFrameFormat(&offered, 1), 0);
    ASSERT_EQ(BeginWith(plugin, 20), 0);
    EXPECT_EQ(Process(plugin, MORV::RationalTime(0, 25), pixels).size, 12);
    EXPECT_EQ(Process(plugin, MORV::RationalTime(1, 25), pixels).size, 0);
    // Had the counting gone on, the next frame would be the third of 21 and be skipped; size 12
    // shows it was analysed as a first frame. The frame format is not selected again, so it
    // outlasts the end of processing.
    plugin.EndFrameProcessing();
    ASSERT_EQ(BeginWith(plugin, 20), 0);
    EXPECT_EQ(Process(plugin, MORV::RationalTime(2, 25), pixels).size, 12);
    EXPECT_EQ(Process(plugin, MORV::RationalTime(3, 25), pixels).size, 0);
}

TEST_F(FrameProcessingTest, FacesOfAFrameCountRowsFromTheTopOfThePicture)
{
    // The pattern at (60, 30) from the top of a 200 x 160 picture; the host's
    // frame holds the top row last.
    const std::vector<uint8_t> pixels = MakeFrame(200, 160, 60, 30, 48);
    std::vector<MORV::PropertyList> format{BGRAFormat(200, 160)};
    MORV::PropertyList* offered = &format[0];
    MORV::VexlunePlugin plugin;
    ASSERT_EQ(plugin.SelectFrameFormat(&offered, 1), 0);
    ASSERT_EQ(BeginWith(plugin, 0), 0);
    const FrameOut out = Process(plugin, MORV::RationalTime(1001, 30000), pixels);
    ASSERT_FALSE(out.untouched);
    // The header of 12 bytes is followed by 36 for the one face: four integers from offset 12,
    // doubles at 28 and 36, and an integer at 44.
    ASSERT_EQ(out.size, 12 + 36);
    EXPECT_EQ(FieldAt<double>(out.data, 0), 1001.0 / 30000.0);
    EXPECT_EQ(FieldAt<int32_t>(out.data, 8), 1);
    // Left and top are followed by right and bottom: 60 + 48 = 108 and 30 + 48 = 78. If the rows
    // were counted in memory order, the face would lie between 160 - 78 = 82 and 160 - 30 = 130
    // instead.
    EXPECT_EQ(FieldAt<int32_t>(out.data, 12), 60);
    EXPECT_EQ(FieldAt<int32_t>(out.data, 16), 30);
    EXPECT_EQ(FieldAt<int32_t>(out.data, 20), 108);
    EXPECT_EQ(FieldAt<int32_t>(out.data, 24), 78);
    EXPECT_EQ(FieldAt<double>(out.data, 28), 0.0);
    EXPECT_GT(FieldAt<double>(out.data, 36), 0.0);
    EXPECT_EQ(FieldAt<int32_t>(out.data, 44), 0);
    // Reading back cuts the time to ten-millionths of a second: 1001 / 30000 is 333666.67 of them,
    // and 333666 shows that the rest is dropped, not rounded up.
    EXPECT_EQ(ReadBlob(out.data, out.size).time, MORV::RationalTime(333666, 10000000));

    // The same picture without the pattern: 12 bytes, no faces.
    const FrameOut blank = Process(plugin, MORV::RationalTime(2, 1), MakeFrame(200, 160));
    ASSERT_EQ(blank.size, 12);
    EXPECT_EQ(FieldAt<int32_t>(blank.data, 8), 0);
}

TEST_F(FrameProcessingTest, ASingleThreadedObjectFindsTheSameFaces)
{
    // "SingleThreaded" keeps a frame's search on the thread that hands it
    // over; the blob is the same to the byte.
    const std::vector<uint8_t> pixels = MakeFrame(200, 160, 60, 30, 48);
    std::vector<MORV::PropertyList> format{BGRAFormat(200, 160)};
    MORV::PropertyList* offered = &format[0];
    std::vector<std::vector<uint8_t>> blobs;
    for (const bool single : {false, true}) {
        MORV::VexlunePlugin plugin;
        ASSERT_EQ(plugin.SelectFrameFormat(&offered, 1), 0);
        std::vector<MORV::PropertyList> lists{FacesOptions(0, mModel.Name(), true)};
        // Added to the list that FacesOptions made, so the two rounds differ in this entry alone.
        lists[0].AddKey("SingleThreaded");
        lists[0].AddBool(single);
        ASSERT_EQ(Begin(plugin, {kFaces}, lists), 0);
        const FrameOut out = Process(plugin, MORV::RationalTime(1, 25), pixels);
        ASSERT_EQ(out.size, 12 + 36);
        const uint8_t* bytes = static_cast<const uint8_t*>(out.data);
        // The bytes are copied while this round's plugin still exists, so the comparison after the
        // loop does not depend on how long a blob lives.
        blobs.emplace_back(bytes, bytes + out.size);
    }
    EXPECT_EQ(blobs[0], blobs[1]);
}

TEST_F(FrameProcessingTest, AFailedDetectionCostsThatFrameOnly)
{
    const std::vector<uint8_t> pixels = MakeFrame(200, 160, 60, 30, 48);
    std::vector<MORV::PropertyList> format{BGRAFormat(200, 160)};
    MORV::PropertyList* offered = &format[0];

    // Without a successful set-up every analysed frame fails; skipped frames
    // still hand out their empty record.
    {
        MORV::VexlunePlugin plugin;
        ASSERT_EQ(plugin.SelectFrameFormat(&offered, 1), 0);
        // This set-up answers 0 but makes no detector, and the skip count is the default 20.
        // Frames 0 and 21 are therefore analysed and fail, which gives exactly two messages.
        ASSERT_EQ(plugin.BeginFrameProcessing(nullptr, 0, nullptr), 0);
        EXPECT_TRUE(Process(plugin, MORV::RationalTime(0, 25), pixels).untouched);
        // Frame 0 failed and yet these twenty are skipped: a failed frame counts as analysed and
        // does not make the next one try again.
        for (int32_t i = 1; i <= 20; ++i)
            EXPECT_EQ(Process(plugin, MORV::RationalTime(i, 25), pixels).size, 0);
        EXPECT_TRUE(Process(plugin, MORV::RationalTime(21, 25), pixels).untouched);
        EXPECT_EQ(Messages(), (std::vector<Message>{kFailedDetection, kFailedDetection}));
    }

    // A frame without pixels, and a frame size no image can have: the last
    // blob stays as it was.
    MORV::VexlunePlugin plugin;
    ASSERT_EQ(plugin.SelectFrameFormat(&offered, 1), 0);
    ASSERT_EQ(BeginWith(plugin, 0), 0);
    const FrameOut good = Process(plugin, MORV::RationalTime(4, 1), pixels);
    ASSERT_EQ(good.size, 48);
    // A snapshot of the blob, taken before the failures. good.data still points at the plugin's
    // own bytes, which the last check compares with it.
    const std::vector<uint8_t> before(static_cast<uint8_t*>(good.data), static_cast<uint8_t*>(good.data) + 48);
    ClearLog();

    // The result slots are set by hand, as Process would supply a valid frame pointer. Null and -7
    // must come back unchanged.
    void* data[1] = {nullptr};
    int32_t sizes[1] = {-7};
    // The two ways of having no pixels: first no array of frames at all, then an array whose entry
    // is null.
    plugin.ProcessFrame(MORV::RationalTime(5, 1), 0, nullptr, MORV::RationalTime(5, 1), 0, 0, data, sizes);
    const void* noPixels[1] = {nullptr};
    plugin.ProcessFrame(MORV::RationalTime(6, 1), 0, noPixels, MORV::RationalTime(6, 1), 0, 0, data, sizes);
    EXPECT_EQ(data[0], nullptr);
    EXPECT_EQ(sizes[0], -7);

    // The negative width passes format selection with answer 0. The failure comes later, when the
    // frame is to be analysed.
    MORV::PropertyList negative = BGRAFormat(-200, 160);
    MORV::PropertyList* negativeOffer = &negative;
    ASSERT_EQ(plugin.SelectFrameFormat(&negativeOffer, 1), 0);
    EXPECT_TRUE(Process(plugin, MORV::RationalTime(7, 1), pixels).untouched);
    // One message for each of the three bad frames, and none from choosing the negative size.
    EXPECT_EQ(Messages(), (std::vector<Message>{kFailedDetection, kFailedDetection, kFailedDetection}));
    EXPECT_EQ(std::vector<uint8_t>(static_cast<uint8_t*>(good.data), static_cast<uint8_t*>(good.data) + 48), before);
}
