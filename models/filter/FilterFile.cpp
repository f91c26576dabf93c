/*
 * Writes the filter's weights and its report level as raw bytes copied straight from memory, which
 * is why the host's byte order is checked at compile time. Both writers leave error checking to
 * closed, their last step.
 */
#include "models/filter/FilterFile.h"

#include <cstdint>
#include <cstring>
#include <fstream>

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "filter files are written in the host's byte order");

namespace VexluneFilter {

namespace {

bool closed(std::ofstream& out, const std::string& path, std::string& error)
{
    // Closing flushes what is still buffered, so a full disk may show only now. A failed open or
    // write also leaves the stream in a failed state, so this one check covers them all.
    out.close();
    if (!out) {
        error = path + ": cannot be written";
        return false;
    }
    return true;
}

} // namespace

bool writeFilterFile(const std::string& path, const std::vector<float>& weights, double threshold,
                     std::string& error)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    // Three weights give 4 + 3 x 4 + 8 = 24 bytes.
    const uint32_t count = static_cast<uint32_t>(weights.size());
    out.write(reinterpret_cast<const char*>(&count), 4);
    out.write(reinterpret_cast<const char*>(weights.data()), static_cast<std::streamsize>(weights.size() * 4));
    out.write(reinterpret_cast<const char*>(&threshold), 8);
    return closed(out, path, error);
}

bool writeFilterLevelFile(const std::string& path, double level, std::string& error)
{
    // Written as a negation so that NaN is refused too, and placed before the open, which would
    // empty an existing file.
    if (!(level > 0.0 && level <= 1.0)) {
        error = path + ": a report level must lie in (0, 1]";
        return false;
    }
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(&level), 8);
    return closed(out, path, error);
}

} // namespace VexluneFilter
