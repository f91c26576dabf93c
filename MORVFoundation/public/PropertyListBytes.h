// What the files of the property list share: the little-endian words of its
// bytes, its log name, its blocks, and the end of an append that finds no
// memory.
#pragma once

#include <cstdint>

namespace MORV {
namespace PropertyListBytes {

inline constexpr char kModule[] = "MORVFoundation";

inline void WriteU32(uint8_t* at, uint32_t value)
{
    at[0] = static_cast<uint8_t>(value);
    at[1] = static_cast<uint8_t>(value >> 8);
    at[2] = static_cast<uint8_t>(value >> 16);
    at[3] = static_cast<uint8_t>(value >> 24);
}

inline uint32_t LoadU32(const uint8_t* at)
{
    return static_cast<uint32_t>(at[0]) | (static_cast<uint32_t>(at[1]) << 8) |
           (static_cast<uint32_t>(at[2]) << 16) | (static_cast<uint32_t>(at[3]) << 24);
}

inline void WriteU64(uint8_t* at, uint64_t value)
{
    WriteU32(at, static_cast<uint32_t>(value));
    WriteU32(at + 4, static_cast<uint32_t>(value >> 32));
}

inline uint64_t LoadU64(const uint8_t* at)
{
    return static_cast<uint64_t>(LoadU32(at)) | (static_cast<uint64_t>(LoadU32(at + 4)) << 32);
}

// Logs "Out of memory in PropertyList::__extend_used_mem_by" and throws
// std::runtime_error("out-of-memory").
[[noreturn]] void OutOfMemory();

// A pooled block of request bytes, granted the size the pool's policy
// grants; OutOfMemory when the request is above 2^31 - 1 or the pool has no
// block.
uint8_t* AllocateBlock(int64_t request, uint32_t& granted);

} // namespace PropertyListBytes
} // namespace MORV
