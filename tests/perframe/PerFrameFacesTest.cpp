// The per-frame face blob: its bytes, and reading it back.
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

#include "MORVPlugin/Vexlune/source/PerFrameFaces.h"

namespace {

// Copies the bytes out with memcpy because the blob has no padding: the double at offset 28, for
// one, is not 8-byte aligned, so reading it through a cast pointer would be undefined. The caller
// keeps offset + sizeof(T) within the blob's size; nothing here checks it.
template <class T>
T FieldAt(const MORV::ByteBuffer& blob, int32_t offset)
{
    T value;
    std::memcpy(&value, blob.GetData() + offset, sizeof(T));
    return value;
}

// A failed ASSERT returns from this helper only, so the calling test carries on with whatever the
// blob then holds.
void SetBytes(MORV::ByteBuffer& blob, const std::vector<uint8_t>& bytes)
{
    blob.Reset();
    ASSERT_EQ(blob.Append(bytes.data(), static_cast<int32_t>(bytes.size())), 0);
}

std::vector<uint8_t> BytesOf(const MORV::ByteBuffer& blob)
{
    return std::vector<uint8_t>(blob.GetData(), blob.GetData() + blob.GetSize());
}

MORV::PerFrameFaces TwoFaces()
{
    MORV::PerFrameFaces frame;
    frame.time = MORV::RationalTime(1001, 30000);
    MORV::FaceRect a;
    a.blx = 10;
    a.bly = 20;
    a.trx = 58;
    a.try_ = 68;
    a.angle = 0.25;
    a.confidence = 3.5;
    a.detectorID = 2;
    MORV::FaceRect b;
    b.blx = -3;
    b.bly = 7;
    b.trx = 1;
    b.try_ = 11;
    b.angle = -0.125;
    b.confidence = 0.75;
    b.detectorID = 1;
    frame.faces = {a, b};
    return frame;
}

} // namespace

TEST(PerFrameFaces, BlobHoldsTimeCountAndSevenFieldsPerFaceWithoutGaps)
{
    MORV::ByteBuffer blob;
    ASSERT_EQ(blob.Append(nullptr, 100), 0); // old content goes
    ASSERT_EQ(MORV::WriteFrameFaces(TwoFaces(), blob), 0);
    // The 12 bytes are the time as a double and the count as an int32. A face takes 36: four int32
    // corners (16), two doubles (16) and the int32 detectorID (4). Two faces therefore make 84.
    ASSERT_EQ(blob.GetSize(), 12 + 2 * 36);
    EXPECT_EQ(FieldAt<double>(blob, 0), 1001.0 / 30000.0);
    EXPECT_EQ(FieldAt<int32_t>(blob, 8), 2);
    const int32_t face1 = 12 + 36;
    EXPECT_EQ(FieldAt<int32_t>(blob, 12), 10);
    EXPECT_EQ(FieldAt<int32_t>(blob, 16), 20);
    EXPECT_EQ(FieldAt<int32_t>(blob, 20), 58);
    EXPECT_EQ(FieldAt<int32_t>(blob, 24), 68);
    EXPECT_EQ(FieldAt<double>(blob, 28), 0.25);
    EXPECT_EQ(FieldAt<double>(blob, 36), 3.5);
    EXPECT_EQ(FieldAt<int32_t>(blob, 44), 2);
    EXPECT_EQ(FieldAt<int32_t>(blob, face1), -3);
    EXPECT_EQ(FieldAt<int32_t>(blob, face1 + 12), 11);
    EXPECT_EQ(FieldAt<double>(blob, face1 + 16), -0.125);
    EXPECT_EQ(FieldAt<int32_t>(blob, face1 + 32), 1);

    // Writes into the blob that still holds 84 bytes. The size must fall to 12, which shows that
    // the writer replaces content rather than appending to it.
    MORV::PerFrameFaces empty;
    empty.time = MORV::RationalTime(3, 2);
    ASSERT_EQ(MORV::WriteFrameFaces(empty, blob), 0);
    EXPECT_EQ(BytesOf(blob).size(), 12u);
    EXPECT_EQ(FieldAt<double>(blob, 0), 1.5);
    EXPECT_EQ(FieldAt<int32_t>(blob, 8), 0);
}

TEST(PerFrameFaces, ReadingBackTruncatesTheTimeToHundredNanosecondUnits)
{
    MORV::ByteBuffer blob;
    const MORV::PerFrameFaces written = TwoFaces();
    ASSERT_EQ(MORV::WriteFrameFaces(written, blob), 0);
    MORV::PerFrameFaces read;
    ASSERT_TRUE(MORV::ReadFrameFaces(read, blob));
    // 0.0333666... s is 333666.66... units: truncated.
    EXPECT_EQ(read.time, MORV::RationalTime(333666, 10000000));
    ASSERT_EQ(read.faces.size(), 2u);
    // Exact comparison is right even for the doubles, since the blob carries their full 8 bytes;
    // only the time loses precision.
    for (size_t k = 0; k < 2; ++k) {
        const MORV::FaceRect& a = written.faces[k];
        const MORV::FaceRect& b = read.faces[k];
        EXPECT_EQ(b.blx, a.blx);
        EXPECT_EQ(b.bly, a.bly);
        EXPECT_EQ(b.trx, a.trx);
        EXPECT_EQ(b.try_, a.try_);
        EXPECT_EQ(b.angle, a.angle);
        EXPECT_EQ(b.confidence, a.confidence);
        EXPECT_EQ(b.detectorID, a.detectorID);
    }
}

TEST(PerFrameFaces, BlobsThatAreNotWholeAreRefusedAndLeaveTheFrameAlone)
{
    MORV::ByteBuffer good;
    ASSERT_EQ(MORV::WriteFrameFaces(TwoFaces(), good), 0);
    const std::vector<uint8_t> whole = BytesOf(good);

    // Patches the int32 at offset 8 and leaves the length at 84 bytes, so count and length
    // disagree unless the count is 2.
    auto withCount = [&](int32_t count) {
        std::vector<uint8_t> bytes = whole;
        std::memcpy(bytes.data() + 8, &count, 4);
        return bytes;
    };
    // Overwrites the leading 8 bytes, leaving the count and faces valid, so a refusal can only
    // come from the time.
    auto withSeconds = [&](double seconds) {
        std::vector<uint8_t> bytes = whole;
        std::memcpy(bytes.data(), &seconds, 8);
        return bytes;
    };
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
    };
    // For the count 0x7FFFFFFF, 12 + 36 * 2147483647 wraps to -24 in 32 bits, which a plain
    // "needed <= size" test would let through. The size has to be computed wider. Likewise 1e300 s
    // times 10000000 is far beyond the largest int64, so the range must be checked before
    // converting.
    const Case cases[] = {
        {"empty", {}},
        {"8 bytes", std::vector<uint8_t>(whole.begin(), whole.begin() + 8)},
        {"11 bytes", std::vector<uint8_t>(whole.begin(), whole.begin() + 11)},
        {"one byte short of two faces", std::vector<uint8_t>(whole.begin(), whole.end() - 1)},
        {"count 3 over two faces", withCount(3)},
        {"negative count", withCount(-1)},
        {"count whose size overflows 32 bits", withCount(0x7FFFFFFF)},
        {"time not a number", withSeconds(std::numeric_limits<double>::quiet_NaN())},
        {"time beyond 64-bit units", withSeconds(1e300)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MORV::ByteBuffer blob;
        if (!c.bytes.empty())
            SetBytes(blob, c.bytes);
        // Starts from a recognisable time and one face, so that a reader which clears or half
        // fills the frame before refusing is caught.
        MORV::PerFrameFaces frame;
        frame.time = MORV::RationalTime(5, 7);
        frame.faces.resize(1);
        EXPECT_FALSE(MORV::ReadFrameFaces(frame, blob));
        EXPECT_EQ(frame.time, MORV::RationalTime(5, 7));
        EXPECT_EQ(frame.faces.size(), 1u);
    }

    // Bytes behind the faces the count names are not read.
    std::vector<uint8_t> longer = withCount(1);
    // With the count 1 only 12 + 36 = 48 of the 84 bytes are needed; the surplus is no reason to
    // refuse.
    MORV::ByteBuffer blob;
    SetBytes(blob, longer);
    MORV::PerFrameFaces frame;
    ASSERT_TRUE(MORV::ReadFrameFaces(frame, blob));
    EXPECT_EQ(frame.faces.size(), 1u);
}
