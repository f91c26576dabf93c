// EXIF segments for test JPEGs: an APP1 "Exif" segment whose first image
// directory holds one Orientation entry, and a JPEG with it after the SOI.
#pragma once

#include <cstdint>
#include <string>

namespace TestSupport {

// The 16-bit or 32-bit value in the byte order given.
inline std::string Word(uint32_t value, size_t bytes, bool bigEndian)
{
    std::string out(bytes, '\0');
    for (size_t i = 0; i < bytes; ++i)
        out[bigEndian ? bytes - 1 - i : i] = static_cast<char>((value >> (8 * i)) & 0xFF);
    return out;
}

// The TIFF structure: header, then at offset 8 a directory of one entry
// (tag, type, count, value) and no next directory.
inline std::string OrientationTiff(uint32_t orientation, bool bigEndian, uint16_t type = 3, uint32_t count = 1,
                                   uint32_t directory = 8, uint16_t entries = 1)
{
    std::string tiff = bigEndian ? "MM" : "II";
    tiff += Word(42, 2, bigEndian) + Word(directory, 4, bigEndian);
    tiff += Word(entries, 2, bigEndian);
    tiff += Word(0x0112, 2, bigEndian) + Word(type, 2, bigEndian) + Word(count, 4, bigEndian) +
            Word(orientation, 2, bigEndian) + std::string(2, '\0');
    tiff += Word(0, 4, bigEndian);
    return tiff;
}

// An APP1 segment with the content given after "Exif\0\0".
inline std::string ExifSegment(const std::string& tiff)
{
    const std::string content = std::string("Exif\0\0", 6) + tiff;
    const size_t length = content.size() + 2;
    return std::string("\xFF\xE1", 2) + static_cast<char>(length >> 8) + static_cast<char>(length & 0xFF) + content;
}

// The JPEG's bytes with the segment right after its SOI marker.
inline std::string WithSegment(const std::string& jpeg, const std::string& segment)
{
    return jpeg.substr(0, 2) + segment + jpeg.substr(2);
}

} // namespace TestSupport
