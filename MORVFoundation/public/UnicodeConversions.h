#pragma once

#include <cstdint>
#include <string>

namespace MORV {

class UTF8String;

// Result codes of the UTF-8 decoder.
enum : int32_t {
    kUTF8Incomplete = -1,        // a sequence is cut at the end of the input
    kUTF8BadLeadByte = -4,
    kUTF8BadContinuation = -5,
    kUTF8AboveUnicode = -6,      // code point above 0x10FFFF
    kUTF8Surrogate = -7          // code point 0xD800..0xDFFF
};

// One sequence whose lead byte is 0x80 or above: 0 with the code point and
// its length; 0 with length 0 when fewer than the needed bytes are
// available; else one of the negative codes above. Overlong forms pass.
int32_t DecodeUTF8Sequence(const uint8_t* bytes, int32_t available, uint32_t& codePoint, int32_t& length);

// Converts as much as fits: 0 with the bytes read and units written, or a
// decoding error without counts. Null arguments are refused (logged, 1).
int32_t ConvertUTF8ToUTF16Chunk(const uint8_t* utf8In, int32_t inputLength, char16_t* utf16Out,
                                int32_t outputCapacity, int32_t* utf8Read, int32_t* utf16Written);

// The whole input into out as little-endian UTF-16 bytes (2 per unit, no
// terminator): 0, a decoding error, or -1 when a chunk converts nothing.
int32_t UTF8ToUTF16(const uint8_t* bytes, int32_t length, std::string& out);

// The string (without its NUL) into out, followed by a 0 unit: 0, or 1 on
// failure with out[0] = 0. out holds 2 x Length() + 1 units.
int32_t UTF8ToUTF16Buffer(const UTF8String& text, char16_t* out);

// Strict UTF-16 to UTF-8 (lone surrogates refused): 0 with out holding the
// bytes (no NUL), or kUTF8Surrogate.
int32_t UTF16ToUTF8(const char16_t* text, std::string& out);

} // namespace MORV
