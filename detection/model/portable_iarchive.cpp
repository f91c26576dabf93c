/*
 * Decodes the archive from a stream buffer. The constructor measures the bytes left, then init()
 * settles the library version, which must be known before the load_override functions choose their
 * widths. Those functions call the primitive readers, integers go through loadInteger, and the
 * bytes are finally taken by readRaw, which alone consumes the stream and keeps mRemaining in step
 * with it.
 */
#include "detection/model/portable_iarchive.h"

#include <cstring>
#include <locale>

#include <boost/archive/detail/archive_serializer_map.hpp>
#include <boost/archive/impl/archive_serializer_map.ipp>

namespace eos {

const unsigned kHighestLibraryVersion = 10;

namespace {

using boost::archive::archive_exception;

// Seeks to the end and back, so the count starts at the current position, not at the start of the
// stream. A buffer that cannot seek gives UINT64_MAX.
uint64_t bytesLeft(std::streambuf& sb)
{
    const std::streampos here = sb.pubseekoff(0, std::ios_base::cur, std::ios_base::in);
    if (here == std::streampos(-1))
        return UINT64_MAX;
    const std::streampos end = sb.pubseekoff(0, std::ios_base::end, std::ios_base::in);
    sb.pubseekpos(here, std::ios_base::in);
    if (end == std::streampos(-1) || end < here)
        return UINT64_MAX;
    return static_cast<uint64_t>(end - here);
}

} // namespace

portable_iarchive::portable_iarchive(std::istream& is, unsigned flags)
    : portable_iarchive(*is.rdbuf(), flags)
{
}

portable_iarchive::portable_iarchive(std::streambuf& sb, unsigned flags)
    : boost::archive::detail::common_iarchive<portable_iarchive>(flags), mBuf(sb), mFlags(flags)
{
    if (!(flags & kNoCodecvt))
        mBuf.pubimbue(std::locale::classic());
    // Set before init(), whose header reads already count down from it.
    mRemaining = bytesLeft(mBuf);
    init();
}

uint64_t portable_iarchive::remaining() const
{
    return mRemaining;
}

void portable_iarchive::init()
{
    if (mFlags & kNoHeader) {
        mLibraryVersion = 3;
    } else {
        if (readByte() != 0x7F)
            throw archive_exception(archive_exception::invalid_signature);
        // The version is length-prefixed like other integers: the bytes 7F 01 0A are a full header
        // for version 10.
        uint16_t version = 0;
        load(version);
        if (version > kHighestLibraryVersion)
            throw archive_exception(archive_exception::unsupported_version);
        mLibraryVersion = version;
    }
    // The base class keeps its own copy, which the serialization library's container loaders
    // consult.
    set_library_version(boost::serialization::library_version_type(mLibraryVersion));
}

void portable_iarchive::readRaw(void* address, std::size_t count)
{
    if (count == 0)
        return;
    // With a known size, an oversized request fails before a byte is consumed; otherwise the short
    // count from sgetn reveals it.
    if (mRemaining != UINT64_MAX && count > mRemaining)
        throw archive_exception(archive_exception::input_stream_error);
    const std::streamsize got = mBuf.sgetn(static_cast<char*>(address), static_cast<std::streamsize>(count));
    if (got < 0 || static_cast<std::size_t>(got) != count)
        throw archive_exception(archive_exception::input_stream_error);
    if (mRemaining != UINT64_MAX)
        mRemaining -= count;
}

uint8_t portable_iarchive::readByte()
{
    uint8_t b = 0;
    readRaw(&b, 1);
    return b;
}

// The size byte gives the number of bytes that follow, and its sign is the sign of the value; zero
// stands alone. 300 is 02 2C 01. For -300 the bytes are FE D4 FE: two bytes give 0xFED4, and
// filling the upper bits with ones makes it -300.
uint64_t portable_iarchive::loadInteger(std::size_t size, bool isSigned)
{
    const int8_t sizeByte = static_cast<int8_t>(readByte());
    if (sizeByte == 0)
        return 0;
    if (!isSigned && sizeByte < 0)
        throw portable_archive_exception::negativeNumber();
    const unsigned n = sizeByte < 0 ? static_cast<unsigned>(-sizeByte) : static_cast<unsigned>(sizeByte);
    if (n > size)
        throw portable_archive_exception::sizeTooLarge(sizeByte);
    uint8_t bytes[8] = {};
    readRaw(bytes, n);
    uint64_t v = 0;
    for (unsigned i = 0; i < n; ++i)
        v |= static_cast<uint64_t>(bytes[i]) << (8 * i);
    // Eight bytes leave nothing to fill, and a shift by 64 would be undefined.
    if (sizeByte < 0 && n < 8)
        v |= ~uint64_t(0) << (8 * n);
    return v;
}

void portable_iarchive::load(bool& b)
{
    const int8_t sizeByte = static_cast<int8_t>(readByte());
    if (sizeByte == 0) {
        b = false;
        return;
    }
    if (sizeByte != 1)
        throw portable_archive_exception::sizeTooLarge(sizeByte);
    b = readByte() != 0;
}

// The bit pattern travels as an integer, so 1.0 is 04 00 00 80 3F. An exponent of all ones marks
// infinity or NaN.
void portable_iarchive::load(float& f)
{
    uint32_t bits = 0;
    load(bits);
    std::memcpy(&f, &bits, sizeof f);
    if ((mFlags & kNoInfinity) && (bits & 0x7F800000u) == 0x7F800000u)
        throw portable_archive_exception::illegalFloat(f);
}

void portable_iarchive::load(double& d)
{
    uint64_t bits = 0;
    load(bits);
    std::memcpy(&d, &bits, sizeof d);
    if ((mFlags & kNoInfinity) && (bits & 0x7FF0000000000000ull) == 0x7FF0000000000000ull)
        throw portable_archive_exception::illegalFloat(d);
}

void portable_iarchive::load(std::string& s)
{
    uint32_t length = 0;
    load(length);
    if (mRemaining != UINT64_MAX && length > mRemaining)
        throw archive_exception(archive_exception::input_stream_error);
    s.clear();
    // In pieces, so that a length beyond an unsized stream's end fails before
    // it is allocated.
    char chunk[4096];
    for (uint32_t left = length; left > 0;) {
        const uint32_t n = left < sizeof chunk ? left : static_cast<uint32_t>(sizeof chunk);
        readRaw(chunk, n);
        s.append(chunk, n);
        left -= n;
    }
}

void portable_iarchive::load(boost::archive::class_name_type& t)
{
    std::string name;
    load(name);
    // Leaves room for the terminator in the fixed-size buffer of t.
    if (name.size() > BOOST_SERIALIZATION_MAX_KEY_SIZE - 1)
        throw archive_exception(archive_exception::invalid_class_name);
    std::memcpy(static_cast<char*>(t), name.data(), name.size());
    static_cast<char*>(t)[name.size()] = '\0';
}

// Raw bytes, with neither a length prefix nor a change of byte order.
void portable_iarchive::load_binary(void* address, std::size_t count)
{
    readRaw(address, count);
}

void portable_iarchive::load_override(boost::archive::tracking_type& t)
{
    if (mLibraryVersion > 6) {
        int8_t x = 0;
        load(x);
        t = boost::archive::tracking_type(x != 0);
    } else {
        bool x = false;
        load(x);
        t = boost::archive::tracking_type(x);
    }
}

// The stream states its own length, so the width chosen here only caps the value. At library
// version 5 the cap is one byte, and a class version of 300, which needs two, is refused. Version
// 7 takes the one-byte branch as well.
void portable_iarchive::load_override(boost::archive::version_type& t)
{
    const unsigned L = mLibraryVersion;
    if (L > 7 || L <= 2) {
        uint32_t x = 0;
        load(x);
        t = boost::archive::version_type(x);
    } else if (L == 6) {
        uint16_t x = 0;
        load(x);
        t = boost::archive::version_type(x);
    } else {
        uint8_t x = 0;
        load(x);
        t = boost::archive::version_type(x);
    }
}

void portable_iarchive::load_override(boost::archive::object_id_type& t)
{
    uint32_t x = 0;
    load(x);
    t = boost::archive::object_id_type(x);
}

void portable_iarchive::load_override(boost::archive::object_reference_type& t)
{
    // The cast selects the overload for the base type; without it the function would call itself
    // forever.
    load_override(static_cast<boost::archive::object_id_type&>(t));
}

void portable_iarchive::load_override(boost::archive::class_id_type& t)
{
    // Signed, because the library marks a null pointer with class id -1.
    int16_t x = 0;
    load(x);
    t = boost::archive::class_id_type(x);
}

void portable_iarchive::load_override(boost::archive::class_id_reference_type& t)
{
    load_override(static_cast<boost::archive::class_id_type&>(t));
}

void portable_iarchive::load_override(boost::serialization::collection_size_type& t)
{
    // A count that takes more than four bytes is refused in loadInteger.
    uint32_t x = 0;
    load(x);
    t = boost::serialization::collection_size_type(x);
}

void portable_iarchive::load_override(boost::serialization::item_version_type& t)
{
    uint32_t x = 0;
    load(x);
    t = boost::serialization::item_version_type(x);
}

} // namespace eos

// Instantiates the serializer map for this archive from the .ipp included above, so that classes
// registered for it can link.
template class boost::archive::detail::archive_serializer_map<eos::portable_iarchive>;
