/*
 * Stores text as UTF-8 bytes plus a closing NUL in mBytes and answers character questions from
 * mCharIndex, a table of the byte offsets where characters start. Constructors, assignments and
 * SubString fill the buffer through AssignBytes, which marks the index stale. BuildCharIndex
 * refills it on demand, and has to run before CharCount or CharOffset, which read the table as it
 * stands. Comparison and ordering go through the free utf8compare, apart from operator==, which
 * compares the buffers directly. GetUTF16 keeps its result in a separate member, so the pointer it
 * hands out outlives the call.
 */
#include "MORVFoundation/public/UTF8String.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "MORVFoundation/private/Debug.h"
#include "MORVFoundation/public/UnicodeConversions.h"

namespace MORV {

namespace {

const char* const kModule = "MORVFoundation";

// Sequence length by lead byte; 0 marks an invalid lead byte.
int32_t LeadLength(uint8_t lead)
{
    if (lead < 0x80)
        return 1;
    // 0x80 to 0xBF are continuation bytes, which cannot start a character.
    if (lead < 0xC0)
        return 0;
    if (lead < 0xE0)
        return 2;
    if (lead < 0xF0)
        return 3;
    if (lead < 0xF8)
        return 4;
    // Five- and six-byte forms count as characters here although DecodeUTF8Sequence refuses them,
    // so a text can have a Length() and still fail in GetUTF16.
    if (lead < 0xFC)
        return 5;
    if (lead < 0xFE)
        return 6;
    return 0;
}

void LogNoTranslation()
{
    MORV_LOG_ERROR(kModule, "%s", "ERROR_NO_UNICODE_TRANSLATION");
}

} // namespace

UTF8String::UTF8String() : mIndexValid(false)
{
    AssignBytes(nullptr, 0);
}

UTF8String::UTF8String(const UTF8String& other) : mIndexValid(false)
{
    AssignBytes(other.c_str(), other.ByteLength());
}

UTF8String::UTF8String(UTF8String&& other) noexcept : mIndexValid(false)
{
    // The swap may leave other without even a NUL, which is why the accessors test GetSize()
    // before they touch the bytes.
    mBytes.Swap(other.mBytes);
    other.mCharIndex.clear();
    other.mIndexValid = false;
}

UTF8String::UTF8String(const char* text) : mIndexValid(false)
{
    AssignBytes(text, utf8strlen(text));
}

UTF8String::UTF8String(const std::string& text) : mIndexValid(false)
{
    AssignBytes(text.c_str(), utf8strlen(text.c_str()));
}

UTF8String::UTF8String(const char16_t* text) : mIndexValid(false)
{
    std::string bytes;
    if (text != nullptr && UTF16ToUTF8(text, bytes) == 0) {
        AssignBytes(bytes.data(), static_cast<int32_t>(bytes.size()));
        return;
    }
    // A null pointer is a plain empty string; only text that fails to convert is logged.
    if (text != nullptr)
        LogNoTranslation();
    AssignBytes(nullptr, 0);
}

UTF8String::~UTF8String() {}

UTF8String& UTF8String::operator=(const UTF8String& other)
{
    // AssignBytes resets the buffer before it copies, so assigning a string to itself would read
    // bytes already given up.
    if (this != &other)
        AssignBytes(other.c_str(), other.ByteLength());
    return *this;
}

UTF8String& UTF8String::operator=(UTF8String&& other) noexcept
{
    // other receives this string's former bytes, so the indexes of both sides no longer fit and
    // are marked stale.
    if (this != &other) {
        mBytes.Swap(other.mBytes);
        mIndexValid = false;
        other.mIndexValid = false;
        other.mCharIndex.clear();
    }
    return *this;
}

// bytes must not point into this string's own buffer, because the buffer is reset first. A count
// of 0 or less stores the NUL alone.
void UTF8String::AssignBytes(const char* bytes, int32_t count)
{
    mBytes.Reset();
    if (count > 0)
        mBytes.Append(bytes, count);
    const char nul = '\0';
    mBytes.Append(&nul, 1);
    mIndexValid = false;
}

bool UTF8String::operator==(const UTF8String& other) const
{
    if (mBytes.GetSize() != other.mBytes.GetSize())
        return false;
    if (mBytes.GetSize() == 0)
        return true;
    return std::memcmp(mBytes.GetData(), other.mBytes.GetData(), static_cast<size_t>(mBytes.GetSize())) == 0;
}

bool UTF8String::operator<(const UTF8String& other) const
{
    // The -1 selects the order by length first, so "b" sorts before "aa".
    return utf8compare(*this, other, -1) < 0;
}

UTF8String UTF8String::operator+(const UTF8String& other) const
{
    UTF8String result(*this);
    result += other;
    return result;
}

UTF8String& UTF8String::operator+=(const UTF8String& other)
{
    // The copy makes s += s work: other may be this string, whose buffer is cut and may grow
    // below.
    const std::string tail(other.c_str(), static_cast<size_t>(other.ByteLength()));
    // Drops the old NUL so the tail follows the text directly. "ab" += "cd" takes the size from 3
    // to 2, then 4, then 5 with the new NUL.
    if (mBytes.GetSize() > 0)
        mBytes.SetSize(mBytes.GetSize() - 1);
    mBytes.Append(tail.data(), static_cast<int32_t>(tail.size()));
    const char nul = '\0';
    mBytes.Append(&nul, 1);
    mIndexValid = false;
    return *this;
}

int32_t UTF8String::ByteLength() const
{
    return mBytes.GetSize() > 0 ? mBytes.GetSize() - 1 : 0;
}

const char* UTF8String::c_str() const
{
    return mBytes.GetSize() > 0 ? reinterpret_cast<const char*>(mBytes.GetData()) : "";
}

void UTF8String::Clear()
{
    mBytes.Reset();
    // An empty index is the right one for empty text, so mIndexValid can keep either value.
    mCharIndex.clear();
    const char nul = '\0';
    mBytes.Append(&nul, 1);
}

int32_t UTF8String::Length() const
{
    const int32_t end = ByteLength();
    const uint8_t* bytes = mBytes.GetData();
    int32_t count = 0;
    int32_t offset = 0;
    // Walks from lead byte to lead byte without checking the bytes between. For 61 C3 A9 the
    // offset goes 0, 1, 3 and the count is 2.
    while (offset < end && bytes[offset] != 0) {
        const int32_t length = LeadLength(bytes[offset]);
        if (length == 0)
            return -1;
        ++count;
        // A sequence cut by the end of the text counts as one character.
        offset += length;
    }
    return count;
}

bool UTF8String::IsEmpty() const
{
    return mBytes.GetSize() == 0 || mBytes.GetData()[0] == 0;
}

void UTF8String::BuildCharIndex() const
{
    if (mIndexValid)
        return;
    // Set before the scan, so a bad lead byte is reported once and the partial index is kept until
    // the bytes change.
    mIndexValid = true;
    mCharIndex.clear();
    const int32_t end = ByteLength();
    const uint8_t* bytes = mBytes.GetData();
    if (mBytes.GetSize() == 0 || bytes[0] == 0)
        return;
    int32_t offset = 0;
    while (offset < end && bytes[offset] != 0) {
        // The offset is stored before its lead byte is checked, so an invalid byte still gets the
        // last entry, while Length() answers -1 for the same text.
        mCharIndex.push_back(static_cast<uint32_t>(offset));
        const int32_t length = LeadLength(bytes[offset]);
        const bool assertResult = length != 0;
        MORV_ASSERT_IN(kModule, assertResult);
        if (!assertResult)
            return;
        offset += length;
    }
}

int32_t UTF8String::CharCount() const
{
    return static_cast<int32_t>(mCharIndex.size());
}

uint32_t UTF8String::CharOffset(int32_t i) const
{
    if (i >= 0 && i < CharCount())
        return std::min<uint32_t>(mCharIndex[static_cast<size_t>(i)], static_cast<uint32_t>(ByteLength()));
    // An index outside the table, negative ones included, gives the offset of the NUL, so CharAt
    // then points at an empty string.
    return static_cast<uint32_t>(ByteLength());
}

const char* UTF8String::CharAt(int32_t i) const
{
    BuildCharIndex();
    return c_str() + CharOffset(i);
}

int32_t UTF8String::ReverseFind(const UTF8String& text) const
{
    BuildCharIndex();
    return ReverseFind(text, CharCount() - 1);
}

int32_t UTF8String::ReverseFind(const UTF8String& text, int32_t start) const
{
    BuildCharIndex();
    const int32_t count = CharCount();
    if (count == 0)
        return -1;
    const int32_t needle = text.ByteLength();
    const int32_t end = ByteLength();
    // A start past the end is pulled back to the last character, and a negative one finds nothing.
    // An empty needle matches at the first position tried.
    for (int32_t i = std::min(start, count - 1); i >= 0; --i) {
        const uint32_t offset = CharOffset(i);
        // The needle must lie wholly inside the text.
        if (static_cast<int64_t>(offset) + needle > end)
            continue;
        // The test above makes the needle the shorter side, so utf8compare covers exactly its
        // bytes.
        if (utf8compare(text.c_str(), c_str() + offset, needle) == 0)
            return i;
    }
    return -1;
}

UTF8String UTF8String::SubString(int32_t start, int32_t count) const
{
    UTF8String result;
    BuildCharIndex();
    const int32_t characters = CharCount();
    if (count == -1)
        count = characters - start;
    // Catches negative counts other than -1 and any start outside the text; all give the empty
    // string.
    if (count <= 0 || start < 0 || start >= characters)
        return result;
    const uint32_t from = CharOffset(start);
    // The sum is taken in 64 bits so a huge count cannot overflow, and a range running past the
    // end stops at the NUL. For 61 C3 A9 62 the offsets are 0, 1, 3, so SubString(1, 1) copies
    // bytes 1 and 2.
    const uint32_t to = (static_cast<int64_t>(start) + count >= characters) ? static_cast<uint32_t>(ByteLength())
                                                                             : CharOffset(start + count);
    result.AssignBytes(c_str() + from, static_cast<int32_t>(to - from));
    return result;
}

// source may be this string, since SubString builds a separate result before the assignment.
UTF8String UTF8String::AssignSubString(const UTF8String& source, int32_t start, int32_t count)
{
    *this = source.SubString(start, count);
    return *this;
}

int32_t UTF8String::GetUTF16(const char16_t*& out) const
{
    std::string units;
    const int32_t result =
        UTF8ToUTF16(reinterpret_cast<const uint8_t*>(c_str()), utf8strlen(c_str()), units);
    if (result != 0) {
        LogNoTranslation();
        LogNoTranslation();
        return 1;
    }
    const size_t count = units.size() / 2;
    // One unit more than the text, all zero, so the terminator is already in place.
    mUTF16.assign(count + 1, 0);
    for (size_t i = 0; i < count; ++i) {
        // The units arrive low byte first: E9 00 becomes 0x00E9. The uint8_t casts keep bytes from
        // 0x80 up from being sign-extended.
        mUTF16[i] = static_cast<char16_t>(static_cast<uint8_t>(units[2 * i]) |
                                          (static_cast<uint8_t>(units[2 * i + 1]) << 8));
    }
    out = mUTF16.data();
    return 0;
}

int32_t utf8strlen(const char* text)
{
    if (text == nullptr)
        return 0;
    return static_cast<int32_t>(std::strlen(text));
}

bool utf8is_ascii(const char* text)
{
    if (text == nullptr)
        return true;
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p != 0; ++p) {
        if (*p >= 0x80)
            return false;
    }
    return true;
}

int32_t utf8compare(const char* a, const char* b, int32_t n)
{
    if (a == nullptr)
        a = "";
    if (b == nullptr)
        b = "";
    const int32_t lengthA = utf8strlen(a);
    const int32_t lengthB = utf8strlen(b);
    int32_t count;
    if (n == -1) {
        if (lengthA != lengthB)
            return lengthA < lengthB ? -1 : 1;
        count = lengthA;
    } else {
        // n plays no further part here, so "ab" and "abc" compare equal for any n but -1.
        count = std::min(lengthA, lengthB);
    }
    if (count == 0)
        return 0;
    const int result = std::memcmp(a, b, static_cast<size_t>(count));
    return result < 0 ? -1 : (result > 0 ? 1 : 0);
}

int32_t utf8compare(const UTF8String& a, const UTF8String& b, int32_t n)
{
    return utf8compare(a.c_str(), b.c_str(), n);
}

UTF8String IntToUTF8String(int32_t value)
{
    // The longest text, "-2147483648", takes 11 characters and a NUL.
    char text[16];
    std::snprintf(text, sizeof(text), "%d", static_cast<int>(value));
    return UTF8String(text);
}

} // namespace MORV
