#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "MORVFoundation/public/ByteBuffer.h"

namespace MORV {

// A UTF-8 string: the bytes followed by one NUL. Characters are delimited by
// the lead-byte table alone. Reading operations that need characters build
// a character index on demand; one thread at a time.
class UTF8String {
public:
    UTF8String();
    UTF8String(const UTF8String& other);
    UTF8String(UTF8String&& other) noexcept;
    UTF8String(const char* text);             // null gives the empty string
    UTF8String(const std::string& text);      // up to the first NUL
    explicit UTF8String(const char16_t* text); // UTF-16; invalid text gives the empty string (logged)
    ~UTF8String();

    UTF8String& operator=(const UTF8String& other);
    UTF8String& operator=(UTF8String&& other) noexcept;

    bool operator==(const UTF8String& other) const;
    bool operator!=(const UTF8String& other) const { return !(*this == other); }
    // Fewer bytes first, then unsigned bytes: the order of the registries' keys.
    bool operator<(const UTF8String& other) const;

    UTF8String operator+(const UTF8String& other) const;
    UTF8String& operator+=(const UTF8String& other);

    int32_t ByteLength() const;
    const char* c_str() const;
    void Clear();

    // Number of characters; -1 as soon as a lead byte is invalid.
    int32_t Length() const;
    // True without bytes or when the first byte is NUL.
    bool IsEmpty() const;
    // First byte of character i (0 <= i < Length(), not checked beyond the index).
    const char* CharAt(int32_t i) const;
    // Character index of the last match, or -1.
    int32_t ReverseFind(const UTF8String& text) const;
    int32_t ReverseFind(const UTF8String& text, int32_t start) const;
    // count characters from character start; count -1: to the end.
    UTF8String SubString(int32_t start, int32_t count) const;
    // This becomes source.SubString(start, count); answers a copy of this.
    UTF8String AssignSubString(const UTF8String& source, int32_t start, int32_t count);

    // 0 with out pointing at the NUL-terminated UTF-16 form (valid until the
    // next GetUTF16 or destruction), or 1 after a conversion error (logged).
    int32_t GetUTF16(const char16_t*& out) const;

private:
    void BuildCharIndex() const;
    void AssignBytes(const char* bytes, int32_t count); // count bytes plus a NUL
    int32_t CharCount() const;                           // characters of the index
    uint32_t CharOffset(int32_t i) const;                // byte offset of character i or of the NUL

    ByteBuffer mBytes;
    mutable std::vector<uint32_t> mCharIndex;
    mutable std::vector<char16_t> mUTF16;
    mutable bool mIndexValid;
};

// Bytes before the NUL; 0 for null.
int32_t utf8strlen(const char* text);
// True when every byte is below 0x80; true for null and the empty text.
bool utf8is_ascii(const char* text);
// -1, 0 or 1. n == -1: shorter first, equal lengths by unsigned bytes. Any
// other n: unsigned bytes over the shorter of both lengths (n is not a count).
int32_t utf8compare(const char* a, const char* b, int32_t n);
int32_t utf8compare(const UTF8String& a, const UTF8String& b, int32_t n);
// Decimal text of value.
UTF8String IntToUTF8String(int32_t value);

} // namespace MORV
