// The face list: the stored per-frame blobs of a medium turned into one
// "frame" entry per frame with faces.
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "MORVFoundation/private/DataCache.h"
#include "MORVFoundation/public/PropertyList.h"
#include "MORVFoundation/public/PropertyPointer.h"
#include "MORVPlugin/Vexlune/source/PerFrameFaces.h"
#include "MORVPlugin/Vexlune/source/Vexlune.h"
#include "PerFrameTestSupport.h"
#include "host/source/HostMediaData.h"
#include "host/source/HostMediaStore.h"
#include "tests/plugin/LogCapture.h"

using namespace PerFrameTest;

namespace {

// The upper corner is derived from the lower one, so faces made here are square: Face(10, 20, 48,
// ...) spans (10, 20) to (58, 68).
MORV::FaceRect Face(int32_t x, int32_t y, int32_t size, double angle, double confidence, int32_t detectorID)
{
    MORV::FaceRect face;
    face.blx = x;
    face.bly = y;
    face.trx = x + size;
    face.try_ = y + size;
    face.angle = angle;
    face.confidence = confidence;
    face.detectorID = detectorID;
    return face;
}

// Uses the plugin's own writer, so the stored bytes have the form that frame processing produces.
// Tests of broken items start from such a blob and damage it.
std::vector<uint8_t> Blob(const MORV::RationalTime& time, const std::vector<MORV::FaceRect>& faces)
{
    MORV::PerFrameFaces frame;
    frame.time = time;
    frame.faces = faces;
    MORV::ByteBuffer blob;
    EXPECT_EQ(MORV::WriteFrameFaces(frame, blob), 0);
    return std::vector<uint8_t>(blob.GetData(), blob.GetData() + blob.GetSize());
}

// The time given here is the item's place on the track. It is separate from the time inside the
// blob, and some tests make the two differ on purpose.
void Store(VexluneHost::HostMediaStore& store, const MORV::RationalTime& time, const std::vector<uint8_t>& bytes)
{
    store.AddItem(kFaces, time, bytes.data(), bytes.size());
}

// bytes is a copy of the answer, so it can be compared after further requests. data is the pointer
// as the plugin left it, kept for checks against null.
struct Request {
    int32_t answer;
    std::vector<uint8_t> bytes;
    void* data;
};

Request FaceList(MORV::VexlunePlugin& plugin, MediaDataSuite* media)
{
    // The pointer starts non-null and the size negative, so a null pointer or a size of 0
    // afterwards must have been written by the request.
    int marker = 0;
    void* data = &marker;
    int32_t size = -1;
    Request r;
    r.answer = plugin.DoFeatureAlgorithmRequest(kFaceList, media, nullptr, 0, &data, &size, nullptr);
    r.data = data;
    if (data != nullptr && size > 0)
        r.bytes.assign(static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + size);
    EXPECT_GE(size, 0);
    return r;
}

// What the list says of one frame.
struct ListedFrame {
    double timecode;
    std::vector<MORV::FaceRect> faces;
};

// Turns the answer back into plain faces, one ListedFrame for each entry of the outer list. An
// empty answer means no frames and is returned before a property list is built on it.
std::vector<ListedFrame> ReadList(const std::vector<uint8_t>& bytes)
{
    std::vector<ListedFrame> frames;
    if (bytes.empty())
        return frames;
    const MORV::PropertyList list(static_cast<const void*>(bytes.data()), static_cast<int32_t>(bytes.size()));
    for (int32_t i = 0; i < list.GetCount(); ++i) {
        const MORV::PropertyPointer entry = list[i];
        ListedFrame frame;
        frame.timecode = entry["timecode"].AsFloat64();
        MORV::PropertyList rects;
        EXPECT_TRUE(entry["allRects"].GetNodeContentShallow(rects));
        for (int32_t j = 0; j < rects.GetCount(); ++j) {
            const MORV::PropertyPointer r = rects[j];
            // The size is passed as 0 because the list carries both corners. The two lines below
            // put in the listed upper corner, so a wrong trx or try is not hidden by a derived
            // one.
            frame.faces.push_back(Face(r["blx"].AsSInt32(), r["bly"].AsSInt32(), 0, r["angle"].AsFloat64(),
                                       r["confidence"].AsFloat64(), r["detectorID"].AsSInt32()));
            frame.faces.back().trx = r["trx"].AsSInt32();
            frame.faces.back().try_ = r["try"].AsSInt32();
        }
        frames.push_back(frame);
    }
    return frames;
}

// The doubles are compared exactly: angle and confidence must pass through the blob and the list
// without any rounding.
void ExpectSameFace(const MORV::FaceRect& a, const MORV::FaceRect& b)
{
    EXPECT_EQ(a.blx, b.blx);
    EXPECT_EQ(a.bly, b.bly);
    EXPECT_EQ(a.trx, b.trx);
    EXPECT_EQ(a.try_, b.try_);
    EXPECT_EQ(a.angle, b.angle);
    EXPECT_EQ(a.confidence, b.confidence);
    EXPECT_EQ(a.detectorID, b.detectorID);
}

// A track of the host that hands out positions of its own making; every
// item it reads is the same blob.
struct ScriptedTrack {
    // The callbacks find the object again through suite.context, which the constructor sets to
    // this. A copied or moved track would still point at the old object, so use it where it was
    // made.
    MediaDataSuite suite{};
    std::vector<int64_t> positions; // first, then each next
    std::vector<int64_t> unseekable;
    std::vector<uint8_t> item;
    int32_t nextCalls = 0;
    int32_t reads = 0;

    ScriptedTrack()
    {
        suite.context = this;
        suite.HasData = [](MediaDataSuite*, const char*) { return true; };
        suite.OpenData = [](MediaDataSuite*, const char*) { return 1; };
        suite.GetFirstPosition = [](MediaDataSuite* s, int32_t*) {
            ScriptedTrack* self = static_cast<ScriptedTrack*>(s->context);
            return self->positions.empty() ? kMediaNoPosition : self->positions[0];
        };
        suite.GetNextPosition = [](MediaDataSuite* s, int32_t*, const int64_t*) {
            ScriptedTrack* self = static_cast<ScriptedTrack*>(s->context);
            // Counts calls and ignores the position passed in, so the script may repeat a
            // position. The first call gives positions[1], as positions[0] came from
            // GetFirstPosition; past the end the answer is kMediaNoPosition.
            const size_t at = static_cast<size_t>(++self->nextCalls);
            return at < self->positions.size() ? self->positions[at] : kMediaNoPosition;
        };
        suite.Seek = [](MediaDataSuite* s, const int64_t* position) {
            ScriptedTrack* self = static_cast<ScriptedTrack*>(s->context);
            for (int64_t p : self->unseekable)
                if (p == *position)
                    return false;
            return true;
        };
        suite.ReadItem = [](MediaDataSuite* s, DataCacheSuite* record) {
            ScriptedTrack* self = static_cast<ScriptedTrack*>(s->context);
            // Counted before the item is handed over, so a test can tell positions that were read
            // from those only visited. The item's own time is 0 at every position.
            ++self->reads;
            const MORV::RationalTime t(0, 1);
            return record->set(record, &t, self->item.data(), static_cast<int32_t>(self->item.size()), kFaces);
        };
    }
};

} // namespace

class FaceListTest : public LogCapture {};

TEST_F(FaceListTest, FramesWithFacesBecomeFrameEntriesInTrackOrder)
{
    const MORV::FaceRect a = Face(10, 20, 48, 0.0, 2.5, 0);
    const MORV::FaceRect b = Face(100, 5, 30, 0.125, 0.75, 2);
    const MORV::FaceRect c = Face(-4, 60, 24, -0.25, 1.0, 1);
    VexluneHost::HostMediaStore store;
    Store(store, MORV::RationalTime(0, 25), Blob(MORV::RationalTime(0, 25), {a, b}));
    // This frame was analysed but has no faces. It is read like the others, hence three reads
    // below, yet gets no entry in the list.
    Store(store, MORV::RationalTime(21, 25), Blob(MORV::RationalTime(21, 25), {}));
    // The track says 42/25 s and the blob 1001/30000 s. The timecode expected below follows the
    // blob, so this item would expose a list built from track times.
    Store(store, MORV::RationalTime(42, 25), Blob(MORV::RationalTime(1001, 30000), {c}));
    VexluneHost::HostMediaData media(store);

    MORV::VexlunePlugin plugin;
    const Request r = FaceList(plugin, media.Suite());
    EXPECT_EQ(r.answer, 0);
    EXPECT_EQ(media.ReadCount(), 3);
    const std::vector<ListedFrame> frames = ReadList(r.bytes);
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(frames[0].timecode, 0.0);
    ASSERT_EQ(frames[0].faces.size(), 2u);
    ExpectSameFace(frames[0].faces[0], a);
    ExpectSameFace(frames[0].faces[1], b);
    // 1001/30000 s is kept in whole 100-nanosecond units.
    EXPECT_EQ(frames[1].timecode, 0.0333666);
    ASSERT_EQ(frames[1].faces.size(), 1u);
    ExpectSameFace(frames[1].faces[0], c);
    EXPECT_TRUE(Entries().empty());

    // The keys and their order, entry by entry.
    MORV::PropertyList expected;
    // Rebuilds the entry of the second frame by hand. Face c starts at (-4, 60) with size 24,
    // which puts its upper corner at (20, 84).
    expected.BeginNode("frame");
    expected.AddFloat64("timecode", 0.0333666);
    expected.BeginNode("allRects");
    expected.BeginNode("rects");
    expected.AddSInt32("blx", -4);
    expected.AddSInt32("bly", 60);
    expected.AddSInt32("trx", 20);
    expected.AddSInt32("try", 84);
    expected.AddFloat64("angle", -0.25);
    expected.AddFloat64("confidence", 1.0);
    expected.AddSInt32("detectorID", 1);
    expected.EndNode();
    expected.EndNode();
    expected.EndNode();
    const uint8_t* e = static_cast<const uint8_t*>(expected.GetData());
    // Entries lie one after another, so the last frame's entry must be the closing bytes of the
    // answer. Comparing bytes also pins key order and value types, which reading by key would
    // miss.
    const std::vector<uint8_t> tail(e, e + expected.GetDataUsed());
    ASSERT_GE(r.bytes.size(), tail.size());
    EXPECT_EQ(std::vector<uint8_t>(r.bytes.end() - static_cast<std::ptrdiff_t>(tail.size()), r.bytes.end()), tail);

    // A second request over the same medium gives the same list.
    EXPECT_EQ(FaceList(plugin, media.Suite()).bytes, r.bytes);
}

// Two kinds of nothing are kept apart: a medium without the data answers 6 and a null pointer,
// while stored frames without faces answer 0 with an empty list.
TEST_F(FaceListTest, NoFacesGiveAnEmptyListAndNoStoredDataAnswersSix)
{
    VexluneHost::HostMediaStore store;
    VexluneHost::HostMediaData media(store);
    MORV::VexlunePlugin plugin;
    Request r = FaceList(plugin, media.Suite());
    EXPECT_EQ(r.answer, 6);
    EXPECT_EQ(r.data, nullptr);

    for (int32_t i = 0; i < 3; ++i)
        Store(store, MORV::RationalTime(i, 25), Blob(MORV::RationalTime(i, 25), {}));
    r = FaceList(plugin, media.Suite());
    EXPECT_EQ(r.answer, 0);
    EXPECT_TRUE(r.bytes.empty());
}

// Each damaged item breaks one rule of the blob: 8 bytes of time, a 4-byte count at offset 8, then
// 36 bytes for each face. Skipping one must neither end the walk nor log anything.
TEST_F(FaceListTest, ItemsThatAreNotWholeBlobsAreSkipped)
{
    const MORV::FaceRect a = Face(1, 2, 30, 0.0, 1.5, 0);
    const std::vector<uint8_t> good = Blob(MORV::RationalTime(1, 25), {a});
    std::vector<uint8_t> shortCount = Blob(MORV::RationalTime(2, 25), {a, a});
    // Two faces take 12 + 72 = 84 bytes. Cutting 36 leaves 48, a valid length for one face, but
    // the count still says 2.
    shortCount.resize(shortCount.size() - 36);
    std::vector<uint8_t> negative = good;
    const int32_t minusOne = -1;
    std::memcpy(negative.data() + 8, &minusOne, 4);
    std::vector<uint8_t> notANumber = good;
    // The bit pattern of a quiet NaN as a double, written over the time at the start of the blob.
    const uint64_t nanBits = 0x7FF8000000000000ull;
    std::memcpy(notANumber.data(), &nanBits, 8);

    VexluneHost::HostMediaStore store;
    // Eight bytes hold a time but no count, so this item ends inside the 12-byte head.
    Store(store, MORV::RationalTime(0, 25), std::vector<uint8_t>(8, 0));
    Store(store, MORV::RationalTime(1, 25), good);
    Store(store, MORV::RationalTime(2, 25), shortCount);
    Store(store, MORV::RationalTime(3, 25), negative);
    Store(store, MORV::RationalTime(4, 25), notANumber);
    Store(store, MORV::RationalTime(5, 25), {});
    // A whole blob after the broken ones shows that the walk reaches the end. It is the same blob
    // as at 1/25 s, so 0.04 is expected twice: equal times are not merged.
    Store(store, MORV::RationalTime(6, 25), good);
    VexluneHost::HostMediaData media(store);
    MORV::VexlunePlugin plugin;
    const Request r = FaceList(plugin, media.Suite());
    EXPECT_EQ(r.answer, 0);
    const std::vector<ListedFrame> frames = ReadList(r.bytes);
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(frames[0].timecode, 0.04);
    EXPECT_EQ(frames[1].timecode, 0.04);
    EXPECT_TRUE(Entries().empty());
}

// A host may hand out the same position for ever, so the walk must stop by itself. In {7, 9, 9,
// 11} it reads 7 and 9, sees 9 again and ends without reaching 11. A failed seek is milder: in {1,
// 2, 3} only item 2 is lost.
TEST_F(FaceListTest, WalkEndsWhenTheTrackRepeatsAPosition)
{
    struct Case {
        const char* name;
        std::vector<int64_t> positions;
        std::vector<int64_t> unseekable;
        int32_t frames;
    };
    const Case cases[] = {
        {"no first position", {}, {}, 0},
        {"repeated position", {7, 9, 9, 11}, {}, 2},
        {"unseekable item skipped", {1, 2, 3}, {2}, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedTrack track;
        track.positions = c.positions;
        track.unseekable = c.unseekable;
        track.item = Blob(MORV::RationalTime(1, 2), {Face(3, 4, 24, 0.0, 1.0, 0)});
        MORV::VexlunePlugin plugin;
        const Request r = FaceList(plugin, &track.suite);
        // The track claims to have data even when it has no first position, so that case gives 0
        // with an empty list, not the 6 of a medium without data.
        EXPECT_EQ(r.answer, 0);
        EXPECT_EQ(ReadList(r.bytes).size(), static_cast<size_t>(c.frames));
        // The read count must match too: the repeated position has to be noticed before its item
        // is read a second time.
        EXPECT_EQ(track.reads, c.frames);
    }
}

// Runs the whole way round: frames are processed, their blobs stored as a host would, and the
// store turned into a list.
TEST_F(FaceListTest, BlobsOfProcessedFramesComeBackAsTheFaceList)
{
    ModelInModuleFolder model("FaceList.bin");
    MORV::VexlunePlugin plugin;
    MORV::PropertyList format = BGRAFormat(200, 160);
    MORV::PropertyList* offered = &format;
    ASSERT_EQ(plugin.SelectFrameFormat(&offered, 1), 0);
    std::vector<MORV::PropertyList> lists{FacesOptions(1, model.Name(), true)};
    ASSERT_EQ(Begin(plugin, {kFaces}, lists), 0);

    // Frames 0, 2 and 4 are analysed; 2 has no pattern. The host stores what
    // it receives with a size above 0.
    VexluneHost::HostMediaStore store;
    for (int32_t i = 0; i < 5; ++i) {
        const MORV::RationalTime time(i, 25);
        // The pattern moves one pixel to the right with each frame, so the listed blx tells which
        // frame a face came from: 60 for frame 0 and 64 for frame 4.
        const std::vector<uint8_t> pixels = i == 2 ? MakeFrame(200, 160) : MakeFrame(200, 160, 60 + i, 30, 48);
        const FrameOut out = Process(plugin, time, pixels);
        ASSERT_FALSE(out.untouched);
        if (out.size > 0)
            store.AddItem(kFaces, time, out.data, static_cast<size_t>(out.size));
    }
    plugin.EndFrameProcessing();
    // Frame 2 counts here, because an analysed frame without faces still has a 12-byte blob.
    // Frames 1 and 3 were skipped with size 0 and are not stored.
    ASSERT_EQ(store.Find(kFaces)->items.size(), 3u);

    VexluneHost::HostMediaData media(store);
    const Request r = FaceList(plugin, media.Suite());
    ASSERT_EQ(r.answer, 0);
    const std::vector<ListedFrame> frames = ReadList(r.bytes);
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(frames[0].timecode, 0.0);
    EXPECT_EQ(frames[1].timecode, 0.16);
    ASSERT_EQ(frames[0].faces.size(), 1u);
    ASSERT_EQ(frames[1].faces.size(), 1u);
    EXPECT_EQ(frames[0].faces[0].blx, 60);
    EXPECT_EQ(frames[1].faces[0].blx, 64);
    EXPECT_EQ(frames[1].faces[0].bly, 30);
    // The pattern is 48 wide, so the upper corner of frame 4 is (64 + 48, 30 + 48).
    EXPECT_EQ(frames[1].faces[0].trx, 112);
    EXPECT_EQ(frames[1].faces[0].try_, 78);
}
