/*
 * Exercises the pooled allocator, the byte buffer, the UTF-8 string, the path helpers and the
 * UTF-8/UTF-16 conversions through their calls, mostly with literal inputs and results. The tests
 * share no objects, so they can run in any order. Refused calls are checked twice over: for their
 * result code, and often for the state they must leave behind. Where a failure must also be
 * logged, a CapturedLog is made first and its count then covers the messages sent since that
 * point.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "MORVFoundation/public/ByteBuffer.h"
#include "MORVFoundation/public/PathUtils.h"
#include "MORVFoundation/public/UTF8String.h"
#include "MORVFoundation/public/UnicodeConversions.h"
#include "TestSupport.h"

using namespace MORV;

TEST(SizePolicy, GrantsByTable)
{
    // The rows pin both sides of each step. Small requests round up to a power of two, 128 at
    // least, so 129 gives 256. From 1048576 on, the grant is the next multiple of 4096 strictly
    // above the request: 1052671 gives 1052672, but 1052672 itself gives 1056768. A grant of 0
    // means refused.
    const struct {
        uint64_t requested;
        uint32_t granted;
    } cases[] = {
        {0, 128},          {127, 128},         {128, 128},          {129, 256},
        {1048575, 1048576}, {1048576, 1052672}, {1052671, 1052672},  {1052672, 1056768},
        {0x7FFFE000ull, 0x7FFFF000u},           {0x7FFFF000ull, 0}, // would not fit an i32 capacity
        {0xFFFFFFFFull, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(PooledSize(c.requested), c.granted) << c.requested;

    // Starts at 1 so that the 0 checked below can only come from the failed call.
    uint32_t granted = 1;
    void* block = AllocatePooled(0xFFFFFFFFu, granted);
    EXPECT_EQ(block, nullptr);
    EXPECT_EQ(granted, 0u);
    block = AllocatePooled(200, granted);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(granted, 256u);
    FreePooled(block);
}

TEST(ByteBuffer, AppendGrowsByPolicy)
{
    ByteBuffer buffer;
    EXPECT_EQ(buffer.GetData(), nullptr);
    ASSERT_EQ(buffer.Append("0123456789", 10), 0);
    EXPECT_EQ(buffer.GetCapacity(), 128);
    ASSERT_EQ(buffer.Append(nullptr, 200), 0); // max(2 x 128, 210) = 256
    EXPECT_EQ(buffer.GetCapacity(), 256);
    EXPECT_EQ(buffer.GetSize(), 210);
    EXPECT_EQ(std::memcmp(buffer.GetData(), "0123456789", 10), 0);
    // A null source appends zero bytes: sizes 10 + 200 put the last of them at index 209.
    EXPECT_EQ(buffer.GetData()[209], 0);
    // A negative count answers 2 and a total beyond an int32 answers 13; the size check after them
    // shows that neither changed the buffer.
    EXPECT_EQ(buffer.Append(nullptr, -1), 2);
    EXPECT_EQ(buffer.Append(nullptr, INT32_MAX), 13); // no wrap-around
    EXPECT_EQ(buffer.GetSize(), 210);
}

TEST(ByteBuffer, SizeEraseAndReallocate)
{
    ByteBuffer buffer;
    buffer.Append("abcdef", 6);
    // Six bytes were granted a capacity of 128, so 129 is the first size refused. SetSize moves
    // the end within the block and does not grow it.
    EXPECT_EQ(buffer.SetSize(129), 2);
    EXPECT_EQ(buffer.SetSize(-1), 2);
    EXPECT_EQ(buffer.EraseFront(7), 2); // above the size: unchanged
    EXPECT_EQ(buffer.GetSize(), 6);
    EXPECT_EQ(buffer.EraseFront(-1), 2);
    EXPECT_EQ(buffer.EraseFront(0), 0);
    EXPECT_EQ(buffer.EraseFront(2), 0);
    // Erasing moves the remaining bytes to the front: "abcdef" less two is "cdef" at offset 0. The
    // refused calls before it must not have moved anything.
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer.GetData()), 4), "cdef");
    EXPECT_EQ(buffer.EraseFront(4), 0); // the whole buffer
    EXPECT_EQ(buffer.GetSize(), 0);
    // Reallocate goes through the same size table, 1000 becoming 1024, and changes only the
    // capacity.
    EXPECT_EQ(buffer.Reallocate(1000), 0);
    EXPECT_EQ(buffer.GetCapacity(), 1024);
    EXPECT_EQ(buffer.GetSize(), 0);
}

TEST(UTF8String, OrderByByteLengthThenBytes)
{
    // Two bytes sort before three without a look at the letters, so this order is not
    // alphabetical.
    EXPECT_TRUE(UTF8String("zz") < UTF8String("aaa"));
    EXPECT_FALSE(UTF8String("aaa") < UTF8String("zz"));
    EXPECT_TRUE(UTF8String("abb") < UTF8String("abc"));
    // As signed chars, 0x80 would be -128 and sort before 0x7f.
    EXPECT_TRUE(UTF8String("ab\x7f") < UTF8String("ab\x80")); // unsigned bytes
    EXPECT_FALSE(UTF8String("abc") < UTF8String("abc"));
    // The first two bytes match and 'c' is above 'X', hence 1. A comparison limited to one byte
    // would answer 0.
    EXPECT_EQ(utf8compare("abcd", "abXY", 1), 1); // over the shorter length: n is no count
    // Only the two shared bytes are compared, so 0 does not mean that the strings are equal; an
    // empty string gives 0 against "x" as well.
    EXPECT_EQ(utf8compare("ab", "abcd", 2), 0);
    EXPECT_EQ(utf8compare(nullptr, "", -1), 0);
    EXPECT_EQ(utf8compare("", "x", 5), 0);
}

TEST(UTF8String, ValueOperations)
{
    UTF8String a("dir");
    // The source bytes belong to the string being grown. An append that gave up the old block
    // before copying would read freed memory.
    a += a; // appending to itself
    EXPECT_STREQ(a.c_str(), "dirdir");
    EXPECT_EQ(a.ByteLength(), 6);
    EXPECT_TRUE(UTF8String("ab") + UTF8String("cd") == UTF8String("abcd"));
    // The text ends at the first NUL, even when the std::string carries its own length of 3.
    EXPECT_TRUE(UTF8String(std::string("a\0b", 3)) == UTF8String("a"));
    EXPECT_TRUE(UTF8String(static_cast<const char*>(nullptr)).IsEmpty());
    a.Clear();
    EXPECT_TRUE(a.IsEmpty());
    EXPECT_EQ(a.Length(), 0);
    // The lowest int32 has no positive counterpart, so a conversion that simply negates its input
    // would overflow here. It is written as a subtraction because 2147483648 does not fit an int
    // literal.
    EXPECT_STREQ(IntToUTF8String(-2147483647 - 1).c_str(), "-2147483648");
    EXPECT_STREQ(IntToUTF8String(0).c_str(), "0");
    EXPECT_TRUE(utf8is_ascii(nullptr));
    EXPECT_TRUE(utf8is_ascii(""));
    EXPECT_FALSE(utf8is_ascii("a\xc3\xa9"));
}

TEST(UTF8String, CharactersAndInvalidLeadBytes)
{
    // The five characters take 1, 2, 3, 4 and 1 bytes, so they start at byte offsets 0, 1, 3, 6
    // and 10. The calls below take and return character indexes: the euro sign is found at 2, not
    // at 3. A count of -1 in SubString means up to the end.
    const UTF8String text("a\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80z"); // a é € 😀 z
    EXPECT_EQ(text.Length(), 5);
    EXPECT_STREQ(text.CharAt(4), "z");
    EXPECT_STREQ(text.SubString(1, 2).c_str(), "\xc3\xa9\xe2\x82\xac");
    EXPECT_STREQ(text.SubString(3, -1).c_str(), "\xf0\x9f\x98\x80z");
    EXPECT_TRUE(text.SubString(2, 0).IsEmpty());
    EXPECT_TRUE(text.SubString(9, 1).IsEmpty()); // start outside: empty, no read beyond
    EXPECT_EQ(text.ReverseFind("\xe2\x82\xac"), 2);

    FoundationTests::CapturedLog log;
    // The literal is in two parts because a, b and c are hex digits and would otherwise be read as
    // part of the escape. 0xBF is a continuation byte and cannot start a character.
    const UTF8String invalid("\xbf" "abc");
    // Text that cannot be counted has length -1, yet it is not empty: IsEmpty does not depend on
    // the character count.
    EXPECT_EQ(invalid.Length(), -1);
    EXPECT_FALSE(invalid.IsEmpty());
    EXPECT_EQ(invalid.ReverseFind("a"), -1); // the index stops at the bad byte
    EXPECT_EQ(log.Count("ASSERT FAILED: assertResult"), 1);
    EXPECT_EQ(invalid.ReverseFind("b"), -1); // not rebuilt until the next change
    EXPECT_EQ(log.Count("ASSERT FAILED: assertResult"), 1);

    // A lead byte whose sequence is cut by the end counts once and the walk
    // stops at the NUL.
    const UTF8String cut("ab\xf0\x9f");
    EXPECT_EQ(cut.Length(), 3);
    EXPECT_STREQ(cut.SubString(2, -1).c_str(), "\xf0\x9f");
}

TEST(UTF8String, ReverseFind)
{
    const UTF8String name("name.tar.gz");
    EXPECT_EQ(name.ReverseFind("."), 8);
    // The second argument is the last index at which a match may start. From 7 the search passes
    // over "tar" to the dot at 4; a start of 100, beyond the end, acts like the end.
    EXPECT_EQ(name.ReverseFind(".", 7), 4);
    EXPECT_EQ(name.ReverseFind(".", 100), 8);
    EXPECT_EQ(name.ReverseFind("x"), -1);
    EXPECT_EQ(UTF8String().ReverseFind("."), -1);
    // A needle that would run past the end of the text does not match.
    EXPECT_EQ(UTF8String("xab").ReverseFind("abc"), -1);
    EXPECT_EQ(UTF8String("abcab").ReverseFind("abc"), 0);
}

TEST(PathFunctions, NamesFoldersExtensions)
{
    // A trailing separator belongs to the last name, so "/dir/sub/" splits into "/dir" and "sub/".
    // Without a separator the parent is the path itself. Without an extension, RemoveFileExtension
    // answers an empty string and not the unchanged path, so callers must tell that case apart.
    const struct {
        const char* path;
        const char* fileName;
        const char* parent;
        const char* extension;
        const char* withoutExtension;
    } cases[] = {
        {"/dir/file.exe", "file.exe", "/dir", "exe", "/dir/file"},
        {"/dir/sub/", "sub/", "/dir", "", ""},
        {"name.tar.gz", "name.tar.gz", "name.tar.gz", "gz", "name.tar"},
        {"name", "name", "name", "", ""},
        {"C:\\dir\\file.exe", "file.exe", "C:\\dir", "exe", "C:\\dir\\file"},
        {"/home/u/.config/tool", "tool", "/home/u/.config", "", ""}, // a folder's dot is no extension
        {"", "", "", "", ""},
    };
    for (const auto& c : cases) {
        const UTF8String path(c.path);
        EXPECT_STREQ(GetFileName(path).c_str(), c.fileName) << c.path;
        EXPECT_STREQ(GetParentFolder(path).c_str(), c.parent) << c.path;
        EXPECT_STREQ(GetFileExtension(path).c_str(), c.extension) << c.path;
        EXPECT_STREQ(RemoveFileExtension(path).c_str(), c.withoutExtension) << c.path;
    }
    // Both kinds of slash count as separators. The last argument selects a backward search, and a
    // start beyond the end is accepted.
    EXPECT_EQ(FindPathSeparator(UTF8String("a/b\\c"), 100, true), 3);
    EXPECT_EQ(FindPathSeparator(UTF8String("a/b\\c"), 0, false), 1);
    // A forward search that finds nothing answers the length, here 3, while the backward search of
    // empty text below answers -1.
    EXPECT_EQ(FindPathSeparator(UTF8String("abc"), 0, false), 3);
    EXPECT_EQ(FindPathSeparator(UTF8String(""), 0, true), -1);

    // An empty folder becomes "/", which names the root and no longer a relative location.
    UTF8String folder;
    EnsureTrailingSeparator(folder);
    EXPECT_STREQ(folder.c_str(), "/");
    UTF8String ending("/tmp/");
    EnsureTrailingSeparator(ending);
    EXPECT_STREQ(ending.c_str(), "/tmp/");
    UTF8String plain("/tmp");
    EnsureTrailingSeparator(plain);
    EXPECT_STREQ(plain.c_str(), "/tmp/");
    EXPECT_STREQ(GetPathSeparator().c_str(), "/");
}

TEST(UnicodeConversions, UTF8ToUTF16Buffer)
{
    struct Case {
        const char* bytes;
        int32_t result;
        std::vector<char16_t> units;
    };
    // U+1F600 less 0x10000 is 0xF600; its upper bits 0x3D give 0xD83D and its lower ten bits 0x200
    // give 0xDE00. The rows with result 1 expect a leading 0: a failed conversion leaves an empty
    // string, not the part decoded before the error.
    const Case cases[] = {
        {"\xf0\x9f\x98\x80", 0, {0xD83D, 0xDE00, 0}},
        {"a\xc3\xa9\xe2\x82\xac", 0, {u'a', 0xE9, 0x20AC, 0}},
        {"", 0, {0}},
        {"\xed\xa0\x80", 1, {0}},          // surrogate code point
        {"abc\xe2", 1, {0}},               // cut sequence at the end
        {"\xf4\x90\x80\x80", 1, {0}},      // above U+10FFFF
        {"a\xc3(", 1, {0}},                // bad continuation byte
        {"\xf8\x88\x80\x80\x80", 1, {0}},  // five-byte lead
    };
    for (const Case& c : cases) {
        const UTF8String text(c.bytes);
        // The filler 0x7777 shows that the terminator was really written. UTF-16 needs no more
        // units than UTF-8 has bytes, so 17 units hold the longest row, 6 bytes and a terminator.
        std::vector<char16_t> out(2 * 8 + 1, 0x7777);
        EXPECT_EQ(UTF8ToUTF16Buffer(text, out.data()), c.result) << c.bytes;
        for (size_t i = 0; i < c.units.size(); ++i)
            EXPECT_EQ(out[i], c.units[i]) << c.bytes << " unit " << i;
    }
}

TEST(UnicodeConversions, DecoderCodesAndChunks)
{
    uint32_t codePoint = 0;
    int32_t length = -1;
    const uint8_t euro[] = {0xE2, 0x82, 0xAC};
    // Two of three bytes are no error: the result is 0 and only the length of 0 tells the caller
    // to supply more input.
    EXPECT_EQ(DecodeUTF8Sequence(euro, 2, codePoint, length), 0);
    EXPECT_EQ(length, 0); // incomplete
    EXPECT_EQ(DecodeUTF8Sequence(euro, 3, codePoint, length), 0);
    EXPECT_EQ(codePoint, 0x20ACu);
    // The payload bits of C0 80 are all zero, so it decodes to code point 0.
    const uint8_t overlong[] = {0xC0, 0x80};
    EXPECT_EQ(DecodeUTF8Sequence(overlong, 2, codePoint, length), 0); // overlong forms pass
    EXPECT_EQ(codePoint, 0u);
    const uint8_t continuation[] = {0x80};
    EXPECT_EQ(DecodeUTF8Sequence(continuation, 1, codePoint, length), kUTF8BadLeadByte);

    // A pair needs two units of room: the chunk ends before it.
    const uint8_t smiley[] = {'a', 0xF0, 0x9F, 0x98, 0x80};
    char16_t out[2];
    int32_t read = 0;
    int32_t written = 0;
    EXPECT_EQ(ConvertUTF8ToUTF16Chunk(smiley, 5, out, 2, &read, &written), 0);
    EXPECT_EQ(read, 1);
    EXPECT_EQ(written, 1);

    FoundationTests::CapturedLog log;
    EXPECT_NE(ConvertUTF8ToUTF16Chunk(nullptr, 5, out, 2, &read, &written), 0);
    // The message carries the asserted expression as text, so renaming one of those parameters
    // breaks this check.
    EXPECT_EQ(log.Count("ASSERT FAILED: (utf8In != 0) && (utf16Out != 0) && (utf8Read != 0) && (utf16Written != 0)"), 1);

    // Long input goes through several chunks.
    std::string longText(20000, 'x');
    longText += "\xe2\x82\xac";
    std::string bytes;
    EXPECT_EQ(UTF8ToUTF16(reinterpret_cast<const uint8_t*>(longText.data()), static_cast<int32_t>(longText.size()), bytes), 0);
    ASSERT_EQ(bytes.size(), 2u * 20001u);
    // The euro sign follows 20000 two-byte units, so it starts at byte 40000. The low byte comes
    // first: 0x20AC is stored as AC 20.
    EXPECT_EQ(static_cast<uint8_t>(bytes[40000]), 0xAC);
    EXPECT_EQ(static_cast<uint8_t>(bytes[40001]), 0x20);
}

TEST(UnicodeConversions, StringRoundTripAndFailures)
{
    // The surrogate pair must become one four-byte sequence, and two units again on the way back.
    const char16_t utf16[] = {u'p', 0xE9, 0xD83D, 0xDE00, 0};
    const UTF8String text(utf16);
    EXPECT_STREQ(text.c_str(), "p\xc3\xa9\xf0\x9f\x98\x80");
    const char16_t* back = nullptr;
    ASSERT_EQ(text.GetUTF16(back), 0);
    EXPECT_EQ(std::u16string(back), std::u16string(utf16));

    FoundationTests::CapturedLog log;
    const char16_t lone[] = {u'a', 0xDC00, 0};
    // A constructor has no result code, so a low surrogate without its partner shows only as an
    // empty string and one log message.
    EXPECT_TRUE(UTF8String(lone).IsEmpty());
    EXPECT_EQ(log.Count("ERROR_NO_UNICODE_TRANSLATION"), 1);
    log.Clear();
    EXPECT_EQ(UTF8String("a\xff").GetUTF16(back), 1);
    EXPECT_EQ(log.Count("ERROR_NO_UNICODE_TRANSLATION"), 2);
}
