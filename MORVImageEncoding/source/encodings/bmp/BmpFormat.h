#pragma once

#include <cstdint>

// The two headers of an uncompressed Windows bitmap as the BMP codec reads and writes them.
namespace MORV {
namespace ImageEncoding {
namespace BmpFormat {

constexpr int32_t kHeaderSize = 54;     // file header 14 + information header 40
constexpr int32_t kInfoHeaderSize = 40;
constexpr int32_t kPixelsPerMeter = 90;

inline uint16_t ReadU16(const uint8_t* p)
{
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

inline uint32_t ReadU32(const uint8_t* p)
{
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
           (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

inline void WriteU16(uint8_t* p, uint16_t value)
{
    p[0] = static_cast<uint8_t>(value);
    p[1] = static_cast<uint8_t>(value >> 8);
}

inline void WriteU32(uint8_t* p, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<uint8_t>(value >> (8 * i));
}

} // namespace BmpFormat
} // namespace ImageEncoding
} // namespace MORV
