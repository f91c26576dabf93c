/*
 * Converts UTF-16 to UTF-8 one code point at a time, joining surrogate pairs first and then
 * choosing a one- to four-byte form by magnitude. Any NUL or unpaired surrogate aborts the whole
 * conversion by exception, so no partial name is returned.
 */
#include "detection/Utf16Path.h"

#include <cstdint>
#include <ios>

namespace DetectionUtils {

std::string utf16PathToUtf8(const std::u16string& path)
{
    std::string out;
    out.reserve(path.size());
    for (size_t i = 0; i < path.size(); ++i) {
        uint32_t c = path[i];
        if (c == 0)
            throw std::ios_base::failure("I/O Error");   // would cut the file name short
        if (c >= 0xD800 && c <= 0xDBFF) {
            if (i + 1 >= path.size() || path[i + 1] < 0xDC00 || path[i + 1] > 0xDFFF)
                throw std::ios_base::failure("I/O Error");
            // For example, D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600. The extra increment
            // below consumes the low half.
            c = 0x10000 + ((c - 0xD800) << 10) + (static_cast<uint32_t>(path[i + 1]) - 0xDC00);
            ++i;
        } else if (c >= 0xDC00 && c <= 0xDFFF) {
            // Paired low surrogates were already skipped, so one met here has no partner.
            throw std::ios_base::failure("I/O Error");
        }
        if (c < 0x80) {
            out.push_back(static_cast<char>(c));
        } else if (c < 0x800) {
            // U+00E9 becomes C3 A9: the top five bits, then the low six.
            out.push_back(static_cast<char>(0xC0 | (c >> 6)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else if (c < 0x10000) {
            out.push_back(static_cast<char>(0xE0 | (c >> 12)));
            out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else {
            out.push_back(static_cast<char>(0xF0 | (c >> 18)));
            out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        }
    }
    return out;
}

} // namespace DetectionUtils
