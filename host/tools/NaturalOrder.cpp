/*
 * Orders two names in one pass with an index into each: where both stand at a digit, the whole
 * digit runs are compared as numbers, otherwise single bytes are. The first difference decides.
 */
#include "host/tools/NaturalOrder.h"

namespace VexluneHostTool {

namespace {

bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

} // namespace

bool NaturalLess(const std::string& a, const std::string& b)
{
    size_t i = 0;
    size_t j = 0;
    while (i < a.size() && j < b.size()) {
        if (IsDigit(a[i]) && IsDigit(b[j])) {
            size_t ei = i;
            size_t ej = j;
            while (ei < a.size() && IsDigit(a[ei]))
                ++ei;
            while (ej < b.size() && IsDigit(b[ej]))
                ++ej;
            // Values compared without converting (runs may be long): skip
            // leading zeros, then the longer run is larger, then by digits.
            size_t zi = i;
            size_t zj = j;
            // The last digit is always kept, so "000" is compared as "0" and not as an empty run.
            while (zi + 1 < ei && a[zi] == '0')
                ++zi;
            while (zj + 1 < ej && b[zj] == '0')
                ++zj;
            if (ei - zi != ej - zj)
                return ei - zi < ej - zj;
            const int digits = a.compare(zi, ei - zi, b, zj, ej - zj);
            if (digits != 0)
                return digits < 0;
            // Equal values with different zero padding: "f1" comes before "f01", because its run
            // is shorter.
            if (ei - i != ej - j)
                return ei - i < ej - j;
            i = ei;
            j = ej;
        } else {
            // Compared as unsigned so that bytes from 0x80 up sort after ASCII whether or not char
            // is signed.
            if (a[i] != b[j])
                return static_cast<unsigned char>(a[i]) < static_cast<unsigned char>(b[j]);
            ++i;
            ++j;
        }
    }
    // One name has run out, so the one with nothing left comes first. Equal names give 0 < 0,
    // false, as a sort's ordering requires.
    return a.size() - i < b.size() - j;
}

} // namespace VexluneHostTool
