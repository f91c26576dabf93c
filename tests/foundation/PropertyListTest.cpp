/*
 * Tests PropertyList, a flat byte buffer of tagged entries, and PropertyPointer, an offset into
 * such a buffer. Lists are built from format strings, by append calls or by hand with Builder,
 * then checked both as raw bytes and through typed access. Each entry starts with a 32-bit tag, a
 * base value combined with a type number, and a second word that holds a value or a length. Many
 * expected offsets are worked out from these sizes: a key takes 8 bytes plus its text and NUL, and
 * a container adds an 8-byte header and an 8-byte end marker. The last test feeds damaged buffers
 * to the same readers.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "MORVFoundation/public/PropertyList.h"
#include "MORVFoundation/public/PropertyPointer.h"
#include "TestSupport.h"

using namespace MORV;
using FoundationTests::CapturedLog;

namespace {

// Copies the used bytes, so the result stays valid when the list later grows or changes.
std::vector<uint8_t> Bytes(const PropertyList& list)
{
    const uint8_t* data = static_cast<const uint8_t*>(list.GetData());
    return std::vector<uint8_t>(data, data + list.GetDataUsed());
}

// Reads through memcpy because entries are not aligned: after a key such as "outer" the next entry
// starts at offset 14. The caller must keep offset + 4 within the used bytes.
uint32_t WordAt(const PropertyList& list, int32_t offset)
{
    uint32_t value = 0;
    std::memcpy(&value, static_cast<const uint8_t*>(list.GetData()) + offset, 4);
    return value;
}

// Little-endian words and bytes of a hand-made list.
struct Builder {
    std::vector<uint8_t> bytes;
    // Shifting makes the order independent of the host: 0x01020304 is stored as 04 03 02 01.
    // Returning the builder lets a whole list be written as one expression.
    Builder& Word(uint32_t value)
    {
        for (int i = 0; i < 4; ++i)
            bytes.push_back(static_cast<uint8_t>(value >> (8 * i)));
        return *this;
    }
    // Adds the characters as they are, with neither length nor NUL. A text with a NUL needs
    // std::string's length argument, since a plain literal would be cut at the first zero.
    Builder& Text(const std::string& text)
    {
        bytes.insert(bytes.end(), text.begin(), text.end());
        return *this;
    }
};

// Combined with a type number by OR to form an entry's tag, for example kBase | 5 for a key.
constexpr uint32_t kBase = PropertyList::kDefaultBaseTag;

} // namespace

TEST(PropertyList, FormatExamplesGiveTheExchangedBytes)
{
    // The key takes 8 + 6 bytes, its length word 6 counting the NUL, and the empty container adds
    // a header and an end marker of 8 bytes each: 30 in all. The container's length is 0, so its
    // own end marker is not counted.
    const PropertyList faces("faces%a%[%]");
    const std::vector<uint8_t> expected = Builder()
                                              .Word(kBase | 5)
                                              .Word(6)
                                              .Text(std::string("faces\0", 6))
                                              .Word(kBase | 0)
                                              .Word(0)
                                              .Word(kBase | 9)
                                              .Word(0xAAAABBBB)
                                              .bytes;
    EXPECT_EQ(Bytes(faces), expected);
    // A key and the value after it count as one entry.
    EXPECT_EQ(faces.GetCount(), 1);

    const PropertyList rects("facerects%a%[%]");
    // "facerects" needs 10 bytes with its NUL, so 8 + 10 + 8 + 8 = 34.
    EXPECT_EQ(rects.GetDataUsed(), 34);
    EXPECT_EQ(WordAt(rects, 4), 10u);

    PropertyList options("%n%[SkipFrames%iDetectorType%s%]", -1, "dummy");
    ASSERT_EQ(options.GetDataUsed(), 78);
    // The content is 19 + 8 bytes for SkipFrames and its integer and 21 + 14 for DetectorType and
    // "dummy", together 62. With the container's header and end marker the list has 78 bytes.
    EXPECT_EQ(WordAt(options, 4), 62u);
    EXPECT_EQ(options.GetCount(), 1);
    PropertyPointer node = options[0];
    EXPECT_EQ(node.GetCount(), 2);
    EXPECT_EQ(node["SkipFrames"].AsSInt32(), -1);
    EXPECT_STREQ(node["DetectorType"].GetString(), "dummy");
    EXPECT_EQ(WordAt(options, 70), kBase | 9);
}

TEST(PropertyList, FormatDirectivesAndOddFormats)
{
    const int64_t big = 0x123456789ALL;
    // Five values serve the whole format, so %b, %B and %| take none. The space in "a %i" does not
    // become part of the key, and %z turns 3 into true.
    PropertyList list("a %i b%d c%s d%j e%z f%b %B%|", 7, 2.5, "text", static_cast<long long>(big), 3);
    EXPECT_EQ(list.GetCount(), 6);
    EXPECT_EQ(list["a"].AsSInt32(), 7);
    EXPECT_EQ(list["b"].AsFloat64(), 2.5);
    EXPECT_STREQ(list["c"].GetString(), "text");
    EXPECT_EQ(list["d"].AsSInt64(), big);
    EXPECT_TRUE(list["e"].AsBool());
    EXPECT_TRUE(list["f"].IsBinary());

    CapturedLog log;
    // An unknown directive: the letter starts the next name.
    PropertyList unknown("%xname%i", 5);
    EXPECT_EQ(log.Count("ASSERT FAILED: false"), 1);
    EXPECT_EQ(unknown["xname"].AsSInt32(), 5);

    // An open container is closed at the end, whatever the last character.
    PropertyList open("a%n%[ b%i ", 1);
    // In order: key "a" 10, container header 8, key "b" 10, integer 8 and the end marker added at
    // the end of the format 8, together 44 bytes.
    ASSERT_EQ(open.GetDataUsed(), 10 + 8 + 10 + 8 + 8);
    EXPECT_EQ(WordAt(open, open.GetDataUsed() - 8), kBase | 9);
    EXPECT_EQ(open["a"].GetCount(), 1);

    log.Clear();
    PropertyList stray("%]");
    EXPECT_EQ(log.Count("ASSERT FAILED: level > 0"), 1);
    // The assertion is only reported: the stray closing still writes its 8-byte end marker.
    EXPECT_EQ(stray.GetDataUsed(), 8);
    PropertyList missing("%n x");
    EXPECT_EQ(log.Count("ASSERT FAILED: '%' == inPFormat[i] && '[' == inPFormat[i+1]"), 1);
    EXPECT_EQ(missing.GetDataUsed(), 16); // container and its end marker
    PropertyList cut("%");
    // A lone percent sign at the end of the format adds nothing.
    EXPECT_EQ(cut.GetDataUsed(), 0);
}

TEST(PropertyList, AppendsLengthenEveryOpenContainer)
{
    PropertyList list;
    list.BeginNode("outer");
    // The key "outer" takes 8 + 6 bytes, so its container starts at 14 and its length word lies at
    // 18.
    const int32_t outer = 14;
    list.BeginNode("inner");
    const int32_t inner = outer + 8 + 14;
    // Opening the inner container already counts in the outer one: key 14 + header 8 = 22.
    EXPECT_EQ(WordAt(list, outer + 4), 22u);
    list.AddSInt32(5);
    EXPECT_EQ(WordAt(list, outer + 4), 30u);
    EXPECT_EQ(WordAt(list, inner + 4), 8u);
    list.EndNode();
    // The inner end marker lengthens the outer container by 8 but not the inner one. Likewise,
    // closing the outer container below leaves its own length at 38.
    EXPECT_EQ(WordAt(list, outer + 4), 38u);
    EXPECT_EQ(WordAt(list, inner + 4), 8u);
    list.EndNode();
    EXPECT_EQ(WordAt(list, outer + 4), 38u);
    list.AddSInt32("after", 1);
    // The outer container is closed, so entries appended now no longer count in it.
    EXPECT_EQ(WordAt(list, outer + 4), 38u);
    EXPECT_EQ(list.GetCount(), 2);
    EXPECT_EQ(list["outer"]["inner"][0].AsSInt32(), 5);
}

TEST(PropertyList, FindKeyStaysInItsLevel)
{
    PropertyList list;
    list.BeginNode("empty");
    list.EndNode();
    list.AddSInt32("name", 3);
    // Skips the key (8 + 6) and the container header (8) to reach the empty content, where only
    // the end marker stands. The search must stop there and not run on to "name", which follows
    // one level up.
    const int32_t emptyContent = list.FindKey("empty", 0) + 14 + 8;
    EXPECT_EQ(list.FindKey("name", emptyContent), -1);
    EXPECT_GE(list.FindKey("name", 0), 0);
    // Keys match only as a whole: neither a shorter nor a longer text finds "name".
    EXPECT_EQ(list.FindKey("nam", 0), -1);
    EXPECT_EQ(list.FindKey("names", 0), -1);
    EXPECT_FALSE(list["empty"].HasKey("name"));
    EXPECT_TRUE(list.HasKey("name"));
}

// Runs the same checks below and above kIndexThreshold, so that plain and indexed lookup must
// agree. With 3 children the list has 2 * 22 + 13 + 8 + 24 + 8 = 97 bytes, with 60 it has 1807.
TEST(PropertyList, ChildOffsetPastTheEndForSmallAndIndexedLists)
{
    for (int children : {3, 60}) {
        PropertyList list;
        for (int i = 0; i < children - 1; ++i)
            list.AddSInt32("value", i);
        list.BeginNode("last");
        for (int i = 0; i < children; ++i)
            list.AddSInt32(i);
        list.EndNode();
        // Guards the test itself: if the threshold or the entry sizes changed, both rounds might
        // use the same kind of lookup unnoticed.
        ASSERT_EQ(list.GetDataUsed() > PropertyList::kIndexThreshold, children == 60);
        EXPECT_EQ(list.GetCount(), children);
        int32_t offset = 0;
        // Asking for the child just past the last one must fail and set the offset to -1, not
        // leave it as it was.
        EXPECT_FALSE(list.GetChildOffset(0, children, offset));
        EXPECT_EQ(offset, -1);
        EXPECT_TRUE(list.GetChildOffset(0, children - 1, offset));
        EXPECT_TRUE(list.IsContainerAt(offset));
        for (int i = 0; i < children - 1; ++i)
            EXPECT_EQ(list[i].AsSInt32(), i);
        PropertyPointer last = list["last"];
        EXPECT_EQ(last.GetCount(), children);
        EXPECT_EQ(last[children - 1].AsSInt32(), children - 1);
        EXPECT_FALSE(last[children].IsValid());
        EXPECT_FALSE(last[-1].IsValid());

        // After a change the index is rebuilt.
        list.AddSInt32("tail", 99);
        // This position was past the end before the append, so an index kept from the earlier
        // lookups would not know it.
        EXPECT_EQ(list[children].AsSInt32(), 99);
        EXPECT_FALSE(list.GetChildOffset(0, children + 1, offset));
    }
    CapturedLog log;
    PropertyList list("a%i", 1);
    EXPECT_FALSE(list[1].IsValid());
    EXPECT_EQ(log.Count("ASSERT FAILED: success"), 1);
}

TEST(PropertyList, TypedAccess)
{
    PropertyList list;
    const int64_t big = -5000000000LL;
    list.AddSInt32("i", -7);
    list.AddKey("j");
    // The 64-bit value is passed by address, unlike those of the other typed appends here.
    list.AddSInt64(&big);
    list.AddFloat64("d", 0.1);
    list.AddKey("z");
    list.AddBool(true);
    list.AddKey("s");
    // A null string is stored as an empty one, so reading it back gives "" and not null.
    list.AddString(nullptr);
    list.AddKey("b");
    list.AddBinary();
    PropertyPointer i = list["i"];
    EXPECT_TRUE(i.IsSInt32());
    EXPECT_FALSE(i.IsSInt64());
    EXPECT_EQ(list["j"].AsSInt64(), big);
    EXPECT_TRUE(list["j"].IsSInt64());
    EXPECT_EQ(list["d"].AsFloat64(), 0.1);
    EXPECT_TRUE(list["z"].AsBool());
    EXPECT_STREQ(list["s"].GetString(), "");
    const void* data = nullptr;
    // Starts at 7 so that the zero below proves GetBinary wrote the length of the empty binary.
    uint32_t length = 7;
    EXPECT_TRUE(list["b"].GetBinary(data, length));
    EXPECT_EQ(length, 0u);

    CapturedLog log;
    // Reading with the wrong type gives a zero value and logs one message. There is no conversion
    // between integer widths either: "i" read as SInt64 gives 0.
    EXPECT_EQ(list["s"].AsSInt32(), 0);
    EXPECT_EQ(log.Count("error: property is not of type SInt32"), 1);
    int32_t value = 0;
    // GetSInt32 reports the mismatch only by its result; the total of four messages below leaves
    // no room for one of its own.
    EXPECT_FALSE(list["s"].GetSInt32(value));
    EXPECT_EQ(list["missing"].AsFloat64(), 0.0);
    EXPECT_EQ(list["i"].AsSInt64(), 0);
    EXPECT_FALSE(list["i"].AsBool());
    EXPECT_EQ(log.Count("error: property is not of type Float64"), 1);
    EXPECT_EQ(log.Count("error: property is not of type SInt64"), 1);
    EXPECT_EQ(log.Count("error: property is not of type bool"), 1);
    EXPECT_EQ(log.Messages().size(), 4u);

    // Offsets past the used bytes are refused with an assertion, while -1 is refused silently: the
    // count of that assertion stays at 1.
    EXPECT_FALSE(list.IsSInt32At(list.GetDataUsed() + 1));
    EXPECT_EQ(log.Count("ASSERT FAILED: pointer >= 0 && pointer <= mDataUsed"), 1);
    EXPECT_FALSE(list.IsSInt32At(-1));
    EXPECT_EQ(log.Count("ASSERT FAILED: pointer >= 0 && pointer <= mDataUsed"), 1);
}

TEST(PropertyList, SetDataCopiesAndViews)
{
    const PropertyList source("k%i", 4);
    PropertyList list;
    // Both a length of 3 and a null pointer give error 2 and leave the list empty.
    EXPECT_EQ(list.SetData(source.GetData(), 3, true), 2);
    EXPECT_EQ(list.GetDataUsed(), 0);
    EXPECT_EQ(list.SetData(nullptr, 20, true), 2);
    ASSERT_EQ(list.SetData(source.GetData(), source.GetDataUsed(), true), 0);
    EXPECT_TRUE(list.OwnsData());
    EXPECT_NE(list.GetData(), source.GetData());
    EXPECT_EQ(list["k"].AsSInt32(), 4);

    // Refers to the bytes of source without copying them, so source has to live at least as long
    // as the view does.
    PropertyList view(source.GetData(), source.GetDataUsed());
    EXPECT_FALSE(view.OwnsData());
    EXPECT_EQ(view.SetData(source.GetData(), 2, false), 2); // a view keeps what it referred to
    EXPECT_EQ(view.GetDataUsed(), source.GetDataUsed());
    CapturedLog log;
    // Clearing is refused for bytes the list does not own.
    view.Clear();
    EXPECT_EQ(log.Count("ASSERT FAILED: mMyData"), 1);
    // Appending to a view copies first; the viewed bytes stay as they were.
    const std::vector<uint8_t> before = Bytes(source);
    view.AddSInt32("more", 1);
    // The append gave the view its own buffer, which is why source's bytes are unchanged and the
    // view now has two entries.
    EXPECT_TRUE(view.OwnsData());
    EXPECT_EQ(Bytes(source), before);
    EXPECT_EQ(view.GetCount(), 2);

    // The suite works on the list behind it.
    PropertyListSuite* suite = list.GetSuite();
    EXPECT_EQ(suite->GetSize(suite), list.GetDataUsed());
    EXPECT_EQ(suite->GetData(suite), list.GetData());
    // At this point view holds "k" and "more", so the new entry shows up in list although only the
    // suite was called.
    EXPECT_EQ(suite->SetData(suite, view.GetData(), view.GetDataUsed()), 0);
    EXPECT_EQ(list["more"].AsSInt32(), 1);

    PropertyList copy(list);
    PropertyList assigned;
    assigned = copy;
    EXPECT_EQ(Bytes(assigned), Bytes(list));
    // Each list's suite must lead back to that list. A context taken over from copy would make
    // calls on the suite of assigned work on the wrong object.
    EXPECT_EQ(assigned.GetSuite()->context, &assigned);
}

TEST(PropertyList, ForeignBaseTags)
{
    // Combined with type 5 this gives the tag 0x11223345. The first two entries use this base and
    // the last two the default one.
    const uint32_t foreign = 0x11223340;
    const std::vector<uint8_t> bytes = Builder()
                                           .Word(foreign | 5).Word(2).Text(std::string("a\0", 2))
                                           .Word(foreign | 2).Word(9)
                                           .Word(kBase | 5).Word(2).Text(std::string("b\0", 2))
                                           .Word(kBase | 2).Word(8)
                                           .bytes;
    PropertyList view(bytes.data(), static_cast<int32_t>(bytes.size()));
    // The base is taken from the data, and entries with another base are not recognized: "b"
    // cannot be found although its bytes are well formed.
    EXPECT_EQ(view.GetBaseTag(), foreign);
    EXPECT_EQ(view["a"].AsSInt32(), 9);
    EXPECT_FALSE(view.HasKey("b"));
    EXPECT_FALSE(view["a"].IsString());
    const PropertyList own("x%i", 1);
    PropertyList copy(view);
    // Lists with different bases are not mixed: the call returns 1 and the target keeps its size.
    EXPECT_EQ(copy.SetList("inner", own), 1);
    EXPECT_EQ(copy.GetDataUsed(), view.GetDataUsed());
}

TEST(PropertyList, SetListAndReplaceContainerContent)
{
    PropertyList content("a%ib%i", 1, 2);
    PropertyList list;
    list.BeginNode("outer");
    list.AddSInt32("first", 0);
    list.BeginNode("slot");
    list.EndNode();
    list.EndNode();
    list.AddSInt32("after", 3);

    const int32_t outer = list.FindKey("outer", 0) + 14;
    // At first this is 51: "first" with its integer 14 + 8, "slot" with its empty container 13 + 8
    // + 8.
    const uint32_t outerLength = WordAt(list, outer + 4);
    PropertyPointer slot = list["outer"]["slot"];
    ASSERT_TRUE(slot.IsContainer());
    EXPECT_TRUE(slot.SetList(content)); // grows
    // Content of 36 bytes goes into the middle of the list, so the enclosing length must rise from
    // 51 to 87 and everything behind must move along. Reading "after" below shows that it did.
    EXPECT_EQ(WordAt(list, outer + 4), outerLength + static_cast<uint32_t>(content.GetDataUsed()));
    EXPECT_EQ(list["outer"]["slot"]["b"].AsSInt32(), 2);
    EXPECT_EQ(list["after"].AsSInt32(), 3);

    PropertyList smaller("c%i", 9);
    EXPECT_TRUE(list["outer"]["slot"].SetList(smaller)); // shrinks
    // Replacing 36 bytes by 18 leaves 69, measured against the length with an empty slot: the old
    // content is replaced, not added to.
    EXPECT_EQ(WordAt(list, outer + 4), outerLength + static_cast<uint32_t>(smaller.GetDataUsed()));
    EXPECT_EQ(list["outer"]["slot"].GetCount(), 1);
    EXPECT_EQ(list["outer"]["slot"]["c"].AsSInt32(), 9);
    EXPECT_EQ(list["after"].AsSInt32(), 3);

    // A missing keyed entry of the list appends key, container, content and end marker.
    const int32_t before = list.GetDataUsed();
    EXPECT_TRUE(list["added"].SetList(content));
    // With 36 bytes of content the list grows by 14 + 8 + 36 + 8 = 66.
    EXPECT_EQ(list.GetDataUsed(), before + 14 + 8 + content.GetDataUsed() + 8);
    EXPECT_EQ(list["added"]["a"].AsSInt32(), 1);
    // A missing child of a pointer has no name: nothing is written.
    const int32_t size = list.GetDataUsed();
    EXPECT_FALSE(list["outer"]["missing"].SetList(content));
    EXPECT_FALSE(list["after"].SetList(content)); // no container
    EXPECT_EQ(list.GetDataUsed(), size);

    // A list written into itself.
    EXPECT_EQ(list.SetList("self", list), 0);
    // The source and the target are the same buffer here, and it grows during the call. The nested
    // copy must still show the entries as they were beforehand.
    EXPECT_EQ(list["self"]["after"].AsSInt32(), 3);
    EXPECT_EQ(list["self"]["outer"]["slot"]["c"].AsSInt32(), 9);
    EXPECT_EQ(list.SetList("", content), 0);
    EXPECT_EQ(list.GetCount(), 4);
}

TEST(PropertyPointer, CountsContentAndShallowViews)
{
    PropertyList list("values%a%[x%iy%sz%d%]single%a%[%i%]empty%a%[%]", 1, "two", 3.0, 42);
    // A negative offset counts as an empty position and is not used to read.
    EXPECT_EQ(PropertyPointer(-1, &list).GetCount(), 0);
    EXPECT_EQ(list["values"].GetCount(), 3);
    EXPECT_EQ(list["values"]["x"].GetCount(), 3); // this entry to the end of its level
    EXPECT_STREQ(list["values"]["y"].GetString(), "two"); // the value, not the key's text
    // The key "values" takes 8 + 7 bytes and the header 8, so the content begins 23 bytes after
    // the key.
    EXPECT_EQ(list["values"].GetContent().GetOffset(), list.FindKey("values", 0) + 15 + 8);

    PropertyList view;
    // The view covers only what lies between header and end marker, here one 8-byte integer, and
    // it refers to the bytes of list instead of copying them.
    ASSERT_TRUE(list["single"].GetNodeContentShallow(view));
    EXPECT_EQ(view.GetDataUsed(), 8);
    EXPECT_EQ(view.GetCount(), 1);
    EXPECT_EQ(view[0].AsSInt32(), 42);
    EXPECT_FALSE(view.OwnsData());

    PropertyList owned("k%i", 1);
    // An empty container has no bytes to refer to. A list that owns its data is emptied, whereas
    // the view below keeps its 8 bytes although the call also returns true, so callers cannot take
    // true to mean that a view was changed.
    EXPECT_TRUE(list["empty"].GetNodeContentShallow(owned));
    EXPECT_EQ(owned.GetDataUsed(), 0);
    PropertyList keeps(list.GetData(), 8);
    EXPECT_TRUE(list["empty"].GetNodeContentShallow(keeps));
    EXPECT_EQ(keeps.GetDataUsed(), 8);
    // An entry that is no container gives false.
    EXPECT_FALSE(list["values"]["x"].GetNodeContentShallow(view));
}

TEST(PropertyList, MalformedBytesReadAsMissingEntries)
{
    // Each list is read in every way; none may crash, hang or read outside its bytes.
    std::vector<std::vector<uint8_t>> cases = {
        Builder().Word(kBase | 5).Word(1000).Text("ab").bytes,                       // key length past the end
        Builder().Word(kBase | 5).Word(3).Text("abc").Word(kBase | 2).Word(1).bytes,   // key without NUL
        Builder().Word(kBase | 5).Word(2).Text(std::string("a\0", 2)).Word(kBase | 4).Word(2).Text("xy").bytes, // string without NUL
        Builder().Word(kBase | 0).Word(0xFFFFFFF0u).Word(kBase | 2).Word(1).bytes,     // container length past the end
        Builder().Word(kBase | 0).Word(0).Word(kBase | 0).Word(0).bytes,               // containers without end markers
        Builder().Word(kBase | 9).Word(0xAAAABBBB).Word(kBase | 9).Word(0xAAAABBBB).bytes, // stray end markers
        Builder().Word(kBase | 33).Word(4).Word(0).Word(kBase | 2).Word(7).bytes,      // unknown type
        Builder().Word(kBase | 2).Text("xy").bytes,                                     // cut value
        Builder().Word(kBase | 5).Word(2).Text(std::string("a\0", 2)).bytes,            // key without value
        Builder().Word(kBase | 5).Word(2).Text(std::string("a\0", 2)).Word(kBase | 5).Word(2).Text(std::string("b\0", 2)).bytes,
        Builder().Word(kBase | 1).Word(8).Word(kBase | 2).Word(1).Word(kBase | 9).Word(0xAAAABBBB).bytes, // type 1 as container
    };
    // Deep nesting: 200 containers in one another, each holding the next.
    {
        // Container i has to cover everything inside it: the innermost holds one integer, 8 bytes,
        // and each level outwards adds a header and an end marker, 16 more. The outermost length
        // is therefore 199 * 16 + 8 = 3192.
        Builder deep;
        const int depth = 200;
        for (int i = 0; i < depth; ++i)
            deep.Word(kBase | 0).Word(static_cast<uint32_t>((depth - 1 - i) * 16 + 8));
        deep.Word(kBase | 2).Word(5);
        for (int i = 0; i < depth; ++i)
            deep.Word(kBase | 9).Word(0xAAAABBBB);
        // This becomes cases[11] and the large list cases[12]. The checks at the end use these
        // numbers, so a new case belongs behind them or the numbers must be adjusted.
        cases.push_back(deep.bytes);
    }
    // A large list (indexed) with a broken container in the middle.
    {
        Builder large;
        for (int i = 0; i < 80; ++i)
            large.Word(kBase | 2).Word(static_cast<uint32_t>(i));
        // The length is the largest signed 32-bit value, so adding it to an offset in int32_t
        // would overflow. A reader has to compare it with the bytes that remain.
        large.Word(kBase | 0).Word(0x7FFFFFFF).Word(kBase | 2).Word(1);
        cases.push_back(large.bytes);
    }
    CapturedLog log; // keeps the diagnostics out of the log file
    for (size_t c = 0; c < cases.size(); ++c) {
        const std::vector<uint8_t>& bytes = cases[c];
        // Reads the vector's bytes in place, so the pointers handed out can be compared with the
        // end of that vector.
        PropertyList list(bytes.data(), static_cast<int32_t>(bytes.size()));
        const int32_t count = list.GetCount();
        EXPECT_GE(count, 0) << c;
        // An entry takes at least 8 bytes, so a higher count would mean that bytes were counted
        // twice or read past the end.
        EXPECT_LE(count, static_cast<int32_t>(bytes.size()) / 8) << c;
        // Goes two positions past the last entry on purpose, so pointers to nothing get the same
        // calls as real ones.
        for (int32_t n = 0; n <= count + 1; ++n) {
            PropertyPointer child = list[n];
            // The results of these calls are ignored; what matters is that they return at all and
            // stay within the bytes.
            child.GetCount();
            child.GetString();
            child.AsSInt32();
            const void* data = nullptr;
            uint32_t length = 0;
            if (child.GetBinary(data, length)) {
                EXPECT_LE(static_cast<const uint8_t*>(data) + length, bytes.data() + bytes.size());
            }
            PropertyList inner;
            if (child.GetNodeContentShallow(inner)) {
                EXPECT_LE(static_cast<const uint8_t*>(inner.GetData()) + inner.GetDataUsed(), bytes.data() + bytes.size());
                inner.GetCount();
                inner[0].GetCount();
            }
            // Follows first children down until one is no container. The loop ends only if each
            // step really goes deeper, so a child that led back to its parent would hang here.
            for (PropertyPointer p = child; p.IsContainer(); p = p[0])
                p.GetCount();
        }
        list.HasKey("a");
        list.HasKey("b");
        list["a"].AsSInt32();
        const char* text = list["a"].GetString();
        // Null is a valid answer for a damaged string. Any other pointer must find its NUL before
        // the end of the bytes, which the strict comparison checks.
        if (text != nullptr) {
            EXPECT_LT(text + std::strlen(text), reinterpret_cast<const char*>(bytes.data() + bytes.size())) << c;
        }
        // Appending to a copy of a broken list stays inside the new bytes.
        PropertyList copy(list);
        // Adding and nesting entries on top of damaged content must cope with whatever lengths
        // stand in the copied bytes.
        copy.AddSInt32("z", 1);
        copy.BeginNode("n");
        copy.EndNode();
        copy.GetCount();
    }
    // The key has no NUL, so its entry yields no string. EXPECT_STREQ treats two null pointers as
    // equal.
    EXPECT_STREQ(PropertyList(cases[1].data(), static_cast<int32_t>(cases[1].size()))[0].GetString(), nullptr);
    PropertyList noNul(cases[2].data(), static_cast<int32_t>(cases[2].size()));
    // The key itself is intact, so "a" is found, but its two characters "xy" lack a NUL and null
    // is returned instead of an open-ended text.
    EXPECT_EQ(noNul["a"].GetString(), nullptr);
    PropertyList deep(cases[11].data(), static_cast<int32_t>(cases[11].size()));
    EXPECT_EQ(deep.GetCount(), 1);
    PropertyPointer p = deep[0];
    // p already stands on the outermost container, so 199 more steps reach the innermost one,
    // whose only child is the integer 5.
    for (int i = 1; i < 200; ++i)
        p = p[0];
    EXPECT_EQ(p[0].AsSInt32(), 5);
    PropertyList large(cases[12].data(), static_cast<int32_t>(cases[12].size()));
    // The last integer before the broken container can still be reached, so damage further on does
    // not hide the entries in front of it.
    EXPECT_EQ(large[79].AsSInt32(), 79);
}
