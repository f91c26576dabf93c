/*
 * Encodes values as a size byte followed by that many bytes, lowest first, and passes them
 * straight to the stream buffer. Integers, the bit patterns of floating-point values, string
 * lengths and Boost's bookkeeping values go through saveUnsigned or saveSigned, and writeRaw turns
 * a short write into an exception. The constructor puts the header out before any value, and the
 * library version it keeps selects the casts for tracking and class version.
 */
#include "models/writers/portable_oarchive.h"

#include <cstring>

#include <boost/archive/archive_exception.hpp>
#include <boost/archive/detail/archive_serializer_map.hpp>
#include <boost/archive/impl/archive_serializer_map.ipp>

namespace eos {

using boost::archive::archive_exception;

portable_oarchive::portable_oarchive(std::ostream& os, unsigned libraryVersion, unsigned flags)
    : boost::archive::detail::common_oarchive<portable_oarchive>(flags), mBuf(*os.rdbuf()),
      mLibraryVersion((flags & 1) ? 3 : libraryVersion)
{
    // With the default version 10 the header is 7F 01 0A: the signature is a raw byte, the version
    // an encoded integer.
    if (!(flags & 1)) {
        const uint8_t signature = 0x7F;
        writeRaw(&signature, 1);
        save(static_cast<uint16_t>(mLibraryVersion));
    }
}

void portable_oarchive::writeRaw(const void* address, std::size_t count)
{
    if (count == 0)
        return;
    const std::streamsize put = mBuf.sputn(static_cast<const char*>(address), static_cast<std::streamsize>(count));
    if (put < 0 || static_cast<std::size_t>(put) != count)
        throw archive_exception(archive_exception::output_stream_error);
}

// Zero becomes the single byte 00. 300 (0x012C) becomes 02 2C 01.
void portable_oarchive::saveUnsigned(uint64_t v)
{
    uint8_t bytes[9] = {};
    uint8_t n = 0;
    for (uint64_t x = v; x != 0; x >>= 8)
        bytes[1 + n++] = static_cast<uint8_t>(x & 0xFF);
    bytes[0] = n;
    writeRaw(bytes, 1u + n);
}

// The sign lives in the size byte, so 200 is 01 C8 with no extra byte. Negative values have a
// negative size: -1 is FF FF, and -257 is FE FF FE.
void portable_oarchive::saveSigned(int64_t v)
{
    if (v >= 0) {
        saveUnsigned(static_cast<uint64_t>(v));
        return;
    }
    // The fewest low bytes above which every byte is 0xFF.
    uint8_t bytes[9] = {};
    int n = 0;
    const uint64_t u = static_cast<uint64_t>(v);
    do {
        bytes[1 + n] = static_cast<uint8_t>((u >> (8 * n)) & 0xFF);
        // Stops once the remaining high bytes are all 0xFF. Testing n < 8 first keeps the shift
        // below 64 bits, where it would be undefined.
        ++n;
    } while (n < 8 && (u >> (8 * n)) != (~uint64_t(0) >> (8 * n)));
    bytes[0] = static_cast<uint8_t>(-n);
    writeRaw(bytes, 1u + static_cast<unsigned>(n));
}

void portable_oarchive::save(bool b)
{
    if (!b) {
        saveUnsigned(0);
        return;
    }
    // The same two bytes saveUnsigned(1) would give.
    const uint8_t bytes[2] = {1, 1};
    writeRaw(bytes, 2);
}

// 1.0f has the bits 0x3F800000 and takes five bytes, 04 00 00 80 3F, while 0.0f takes one.
void portable_oarchive::save(float f)
{
    uint32_t bits = 0;
    std::memcpy(&bits, &f, sizeof f);
    saveUnsigned(bits);
}

void portable_oarchive::save(double d)
{
    uint64_t bits = 0;
    std::memcpy(&bits, &d, sizeof d);
    saveUnsigned(bits);
}

void portable_oarchive::save(const std::string& s)
{
    saveUnsigned(static_cast<uint32_t>(s.size()));
    writeRaw(s.data(), s.size());
}

void portable_oarchive::save(const boost::archive::class_name_type& t)
{
    save(std::string(static_cast<const char*>(t)));
}

void portable_oarchive::save_binary(const void* address, std::size_t count)
{
    writeRaw(address, count);
}

void portable_oarchive::save_override(const boost::archive::tracking_type& t)
{
    if (mLibraryVersion > 6)
        save(static_cast<int8_t>(t.t ? 1 : 0));
    else
        save(bool(t.t));
}

void portable_oarchive::save_override(const boost::archive::version_type& t)
{
    const unsigned L = mLibraryVersion;
    const uint32_t v = static_cast<uint32_t>(t);
    // The casts limit the range but do not pad: version 5 is 01 05 in each branch.
    if (L > 7 || L <= 2)
        save(v);
    else if (L == 6)
        save(static_cast<uint16_t>(v));
    else
        save(static_cast<uint8_t>(v));
}

void portable_oarchive::save_override(const boost::archive::object_id_type& t)
{
    save(static_cast<uint32_t>(t));
}

void portable_oarchive::save_override(const boost::archive::object_reference_type& t)
{
    save(static_cast<uint32_t>(t));
}

void portable_oarchive::save_override(const boost::archive::class_id_type& t)
{
    save(static_cast<int16_t>(t));
}

void portable_oarchive::save_override(const boost::archive::class_id_reference_type& t)
{
    save(static_cast<int16_t>(t));
}

void portable_oarchive::save_override(const boost::serialization::collection_size_type& t)
{
    save(static_cast<uint32_t>(static_cast<std::size_t>(t)));
}

void portable_oarchive::save_override(const boost::serialization::item_version_type& t)
{
    save(static_cast<uint32_t>(static_cast<unsigned>(t)));
}

} // namespace eos

// Boost defines this map's members in the .ipp file included above. Without the instantiation for
// this archive type they would be missing at link time.
template class boost::archive::detail::archive_serializer_map<eos::portable_oarchive>;
