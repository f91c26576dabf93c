/*
 * Converts text between UTF-8 and UTF-16 by way of code points. UTF8ToUTF16 feeds its input
 * through ConvertUTF8ToUTF16Chunk in bounded pieces; that function copies single bytes itself and
 * leaves longer sequences to DecodeUTF8Sequence. A chunk stops on a whole sequence and reports how
 * far it came, so the next one can resume there. Decoder codes travel up unchanged, except in
 * UTF8ToUTF16Buffer, which turns any failure into 1. UTF16ToUTF8 is a single pass of its own.
 */
#include "MORVFoundation/public/UnicodeConversions.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "MORVFoundation/private/Debug.h"
#include "MORVFoundation/public/UTF8String.h"

namespace MORV {

namespace {
const char* const kModule = "MORVFoundation";
// Must be at least 2: a surrogate pair that never fits would write nothing and be taken for a cut
// sequence.
constexpr int32_t kChunkUnits = 8192;
} // namespace

int32_t DecodeUTF8Sequence(const uint8_t* bytes, int32_t available, uint32_t& codePoint, int32_t& length)
{
    const uint8_t lead = bytes[0];
    if (lead < 0x80)
        return kUTF8BadLeadByte;
    // The leading one bits give the sequence length: 0xE2 is 11100010, so 3. A single one is a
    // continuation byte.
    int32_t ones = 0;
    for (uint8_t bit = 0x80; bit != 0 && (lead & bit) != 0; bit >>= 1)
        ++ones;
    if (ones < 2 || ones > 4)
        return kUTF8BadLeadByte;
    // Tested before any continuation byte is read, so the loop below stays within available.
    if (ones > available) {
        length = 0;
        return 0;
    }
    // Keeps the payload bits of the lead byte, then adds six per continuation byte. E2 82 AC: 0x2,
    // then 0x82, then 0x20AC.
    uint32_t value = lead & ((1u << (7 - ones)) - 1u);
    for (int32_t i = 1; i < ones; ++i) {
        const uint8_t next = bytes[i];
        if ((next & 0xC0) != 0x80)
            return kUTF8BadContinuation;
        value = (value << 6) | (next & 0x3Fu);
    }
    if (value >= 0xD800 && value <= 0xDFFF)
        return kUTF8Surrogate;
    // Four-byte forms can reach 0x1FFFFF, beyond the Unicode range.
    if (value > 0x10FFFF)
        return kUTF8AboveUnicode;
    codePoint = value;
    length = ones;
    return 0;
}

int32_t ConvertUTF8ToUTF16Chunk(const uint8_t* utf8In, int32_t inputLength, char16_t* utf16Out,
                                int32_t outputCapacity, int32_t* utf8Read, int32_t* utf16Written)
{
    if (!((utf8In != 0) && (utf16Out != 0) && (utf8Read != 0) && (utf16Written != 0))) {
        MORV_ASSERT_IN(kModule, (utf8In != 0) && (utf16Out != 0) && (utf8Read != 0) && (utf16Written != 0));
        return 1;
    }
    int32_t in = 0;
    int32_t out = 0;
    while (in < inputLength && out < outputCapacity) {
        // A run of single bytes.
        while (in < inputLength && out < outputCapacity && utf8In[in] < 0x80)
            utf16Out[out++] = utf8In[in++];
        if (in >= inputLength || out >= outputCapacity)
            break;
        uint32_t codePoint = 0;
        int32_t length = 0;
        const int32_t result = DecodeUTF8Sequence(utf8In + in, inputLength - in, codePoint, length);
        if (result != 0)
            return result;
        if (length == 0)
            break; // incomplete sequence
        if (codePoint < 0x10000) {
            utf16Out[out++] = static_cast<char16_t>(codePoint);
        } else {
            // A pair is not split between chunks; the sequence stays unread for the next call.
            if (outputCapacity - out < 2)
                break;
            // U+1F600 gives 0xF600 >> 10 = 0x3D, so D83D, and low bits 0x200, so DE00. The low
            // half needs no subtraction because 0x10000 has its low ten bits clear.
            utf16Out[out++] = static_cast<char16_t>(((codePoint - 0x10000) >> 10) | 0xD800);
            utf16Out[out++] = static_cast<char16_t>((codePoint & 0x3FF) | 0xDC00);
        }
        in += length;
    }
    *utf8Read = in;
    *utf16Written = out;
    return 0;
}

int32_t UTF8ToUTF16(const uint8_t* bytes, int32_t length, std::string& out)
{
    out.clear();
    if (length <= 0)
        return 0;
    // Each unit comes from at least one input byte, so two bytes per input byte suffice.
    out.reserve(2 * static_cast<size_t>(length));
    std::vector<char16_t> chunk(kChunkUnits);
    int32_t done = 0;
    while (done < length) {
        int32_t read = 0;
        int32_t written = 0;
        const int32_t result =
            ConvertUTF8ToUTF16Chunk(bytes + done, length - done, chunk.data(), kChunkUnits, &read, &written);
        if (result != 0)
            return result;
        // With input left, no output means the rest is a cut sequence; going on would loop
        // forever. Units converted earlier remain in out.
        if (written == 0)
            return kUTF8Incomplete;
        for (int32_t i = 0; i < written; ++i) {
            out.push_back(static_cast<char>(chunk[static_cast<size_t>(i)] & 0xFF));
            out.push_back(static_cast<char>(chunk[static_cast<size_t>(i)] >> 8));
        }
        done += read;
    }
    return 0;
}

int32_t UTF8ToUTF16Buffer(const UTF8String& text, char16_t* out)
{
    std::string units;
    const int32_t result = UTF8ToUTF16(reinterpret_cast<const uint8_t*>(text.c_str()), text.ByteLength(), units);
    if (result != 0) {
        out[0] = 0;
        return 1;
    }
    const size_t count = units.size() / 2;
    for (size_t i = 0; i < count; ++i) {
        out[i] = static_cast<char16_t>(static_cast<uint8_t>(units[2 * i]) |
                                       (static_cast<uint8_t>(units[2 * i + 1]) << 8));
    }
    out[count] = 0;
    return 0;
}

// text must be non-null and end with a 0 unit. After a failure, out holds the bytes converted so
// far.
int32_t UTF16ToUTF8(const char16_t* text, std::string& out)
{
    out.clear();
    for (size_t i = 0; text[i] != 0; ++i) {
        uint32_t codePoint = text[i];
        if (codePoint >= 0xD800 && codePoint <= 0xDBFF) {
            // Reading one unit ahead stays inside the text: at worst it is the terminator, which
            // fails the range test.
            const uint32_t low = text[i + 1];
            if (low < 0xDC00 || low > 0xDFFF)
                return kUTF8Surrogate;
            // D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600.
            codePoint = 0x10000 + ((codePoint - 0xD800) << 10) + (low - 0xDC00);
            ++i;
        } else if (codePoint >= 0xDC00 && codePoint <= 0xDFFF) {
            return kUTF8Surrogate;
        }
        // The ranges pick the shortest form: 0xE9 becomes C3 A9, and 0x20AC becomes E2 82 AC.
        if (codePoint < 0x80) {
            out.push_back(static_cast<char>(codePoint));
        } else if (codePoint < 0x800) {
            out.push_back(static_cast<char>(0xC0 | (codePoint >> 6)));
            out.push_back(static_cast<char>(0x80 | (codePoint & 0x3F)));
        } else if (codePoint < 0x10000) {
            out.push_back(static_cast<char>(0xE0 | (codePoint >> 12)));
            out.push_back(static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (codePoint & 0x3F)));
        } else {
            out.push_back(static_cast<char>(0xF0 | (codePoint >> 18)));
            out.push_back(static_cast<char>(0x80 | ((codePoint >> 12) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (codePoint & 0x3F)));
        }
    }
    return 0;
}

} // namespace MORV
