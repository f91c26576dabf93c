/*
 * Checks the byte format of the portable archive from both ends, mostly against byte strings
 * written out by hand. The reading helpers put a three-byte header in front of a body, open an
 * input archive on it and return either the value or the text of the archive exception. The
 * writing helper does the reverse and cuts the header off again, so its result can be compared
 * with literal bytes or fed straight back to the readers. The tests go from the header through
 * integers to bool, floating point, strings and raw blocks.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <sstream>
#include <string>

#include "detection/model/portable_iarchive.h"
#include "models/writers/portable_oarchive.h"

namespace {

// Built with push_back so that zero bytes stay in the string; building from a C string would stop
// at the first one.
std::string bytes(std::initializer_list<int> list)
{
    std::string s;
    for (int b : list)
        s.push_back(static_cast<char>(b));
    return s;
}

// An archive of version 10 followed by the given bytes.
std::string withHeader(const std::string& body)
{
    // The signature 0x7F, then the version as an encoded integer: one byte follows, holding 10.
    return bytes({0x7F, 0x01, 0x0A}) + body;
}

// Errors are not caught here; errorOf depends on them passing through.
template <class T>
T readOne(const std::string& body, unsigned flags = 0)
{
    std::istringstream in(withHeader(body), std::ios::binary);
    eos::portable_iarchive ar(in, flags);
    T value{};
    ar >> value;
    return value;
}

template <class T>
std::string errorOf(const std::string& body)
{
    try {
        readOne<T>(body);
    } catch (const boost::archive::archive_exception& e) {
        // Returning std::string copies the text before the exception object is destroyed. An empty
        // result means nothing was thrown.
        return e.what();
    }
    return "";
}

// Takes the complete stream, header included, and reads no value: the constructor alone has to
// check the header.
std::string headerError(const std::string& all)
{
    try {
        std::istringstream in(all, std::ios::binary);
        eos::portable_iarchive ar(in, 0);
    } catch (const boost::archive::archive_exception& e) {
        return e.what();
    }
    return "";
}

// The result is a bare body that readOne accepts. Cutting three bytes is right while
// libraryVersion fits in one byte, as 10 does.
template <class T>
std::string written(const T& value, unsigned libraryVersion = 10)
{
    std::ostringstream out(std::ios::binary);
    {
        // The inner scope destroys the archive before the stream's contents are taken.
        eos::portable_oarchive ar(out, libraryVersion);
        ar << value;
    }
    return out.str().substr(3);
}

} // namespace

TEST(PortableArchive, Header)
{
    EXPECT_EQ(headerError(""), "input stream error");
    EXPECT_EQ(headerError(bytes({0x7F})), "input stream error");
    EXPECT_EQ(headerError(bytes({0x7E, 0x01, 0x0A})), "invalid signature");
    EXPECT_EQ(headerError(bytes({0x7F, 0x01, 0x0B})), "unsupported version");
    EXPECT_EQ(headerError(bytes({0x7F, 0x01, 0x0A})), "");
    std::istringstream in(bytes({0x7F, 0x01, 0x0A}), std::ios::binary);
    EXPECT_EQ(eos::portable_iarchive(in, 0).libraryVersion(), 10u);
    std::istringstream none("", std::ios::binary);
    // With kNoHeader an empty stream is accepted, since no header bytes are read, and the version
    // is reported as 3.
    EXPECT_EQ(eos::portable_iarchive(none, eos::portable_iarchive::kNoHeader).libraryVersion(), 3u);

    try {
        // One wrong byte is enough: the signature is rejected before the absent version could
        // cause a stream error.
        std::istringstream bad(bytes({0x00}), std::ios::binary);
        eos::portable_iarchive ar(bad, 0);
        FAIL();
    } catch (const boost::archive::archive_exception& e) {
        EXPECT_EQ(e.code, boost::archive::archive_exception::invalid_signature);
    }
}

TEST(PortableArchive, IntegerEncoding)
{
    // An integer is a signed size byte followed by that many bytes, lowest first. Size 0 stands
    // for the value 0.
    EXPECT_EQ(readOne<uint32_t>(bytes({0x00})), 0u);
    // 0x2C + 0x01 * 256 = 44 + 256 = 300. The next line shows that a longer form than needed is
    // also accepted.
    EXPECT_EQ(readOne<uint32_t>(bytes({0x02, 0x2C, 0x01})), 300u);
    EXPECT_EQ(readOne<uint32_t>(bytes({0x04, 0x2C, 0x01, 0x00, 0x00})), 300u);
    // Size byte 0xFF is -1: one byte follows and the value is negative, so the upper bytes are
    // filled with ones.
    EXPECT_EQ(readOne<int32_t>(bytes({0xFF, 0xFF})), -1);
    EXPECT_EQ(readOne<int32_t>(bytes({0xFE, 0xFF, 0xFF})), -1);
    // The sign comes from the size byte, not from the top bit of the data, so the same 0xFF is 255
    // here.
    EXPECT_EQ(readOne<int32_t>(bytes({0x01, 0xFF})), 255);
    EXPECT_EQ(readOne<uint8_t>(bytes({0x01, 0x7F})), 127);
    EXPECT_EQ(readOne<int16_t>(bytes({0xFF, 0x80})), -128);
    EXPECT_EQ(readOne<uint64_t>(bytes({0x08, 1, 2, 3, 4, 5, 6, 7, 0x80})), 0x8007060504030201ull);

    EXPECT_EQ(errorOf<uint32_t>(bytes({0x05, 1, 2, 3, 4, 5})), "requested integer size exceeds type size: 5");
    // 0xFB is size -5. For an unsigned type the sign is refused first, although five bytes would
    // not fit either; the signed case below gets the size error.
    EXPECT_EQ(errorOf<uint32_t>(bytes({0xFB, 1, 2, 3, 4, 5})), "cannot read a negative number into an unsigned type");
    EXPECT_EQ(errorOf<int32_t>(bytes({0xFB, 1, 2, 3, 4, 5})), "requested integer size exceeds type size: -5");
    EXPECT_EQ(errorOf<int16_t>(bytes({0x03, 1, 2, 3})), "requested integer size exceeds type size: 3");
    EXPECT_EQ(errorOf<uint32_t>(bytes({0x02, 0x01})), "input stream error");
    EXPECT_EQ(errorOf<uint32_t>(""), "input stream error");

    // The writer uses the fewest bytes.
    EXPECT_EQ(written<uint32_t>(300), bytes({0x02, 0x2C, 0x01}));
    EXPECT_EQ(written<int32_t>(-1), bytes({0xFF, 0xFF}));
    // -129 is 0xFFFFFF7F. The leading 0xFF bytes are implied by the negative size, which leaves
    // the single byte 0x7F.
    EXPECT_EQ(written<int32_t>(-129), bytes({0xFF, 0x7F}));
    EXPECT_EQ(written<int32_t>(-32769), bytes({0xFE, 0xFF, 0x7F}));
    EXPECT_EQ(written<int32_t>(-8388609), bytes({0xFD, 0xFF, 0xFF, 0x7F}));
    EXPECT_EQ(written<int32_t>(0), bytes({0x00}));
    // The smallest value is written as a subtraction because 2147483648 does not fit an int
    // literal.
    for (int32_t v : {-2147483647 - 1, -65536, -255, -1, 0, 1, 255, 65535, 2147483647})
        EXPECT_EQ(readOne<int32_t>(written(v)), v);
}

TEST(PortableArchive, BoolFloatString)
{
    // A bool follows the integer encoding with at most one data byte; a nonzero byte such as 7
    // counts as true.
    EXPECT_FALSE(readOne<bool>(bytes({0x00})));
    EXPECT_FALSE(readOne<bool>(bytes({0x01, 0x00})));
    EXPECT_TRUE(readOne<bool>(bytes({0x01, 0x07})));
    EXPECT_EQ(errorOf<bool>(bytes({0x02, 0x00, 0x00})), "requested integer size exceeds type size: 2");

    // A float travels as the integer with the same bits: 1.0f is 0x3F800000. That makes 0.0f a
    // lone zero byte.
    EXPECT_EQ(readOne<float>(bytes({0x04, 0x00, 0x00, 0x80, 0x3F})), 1.0f);
    EXPECT_EQ(readOne<float>(bytes({0x00})), 0.0f);
    EXPECT_EQ(written(1.0f), bytes({0x04, 0x00, 0x00, 0x80, 0x3F}));
    EXPECT_EQ(readOne<double>(written(0.1)), 0.1);
    EXPECT_TRUE(std::isinf(readOne<float>(written(std::numeric_limits<float>::infinity()))));

    // Refused with flag 64.
    try {
        readOne<float>(written(std::numeric_limits<float>::infinity()), eos::portable_iarchive::kNoInfinity);
        FAIL();
    } catch (const eos::portable_archive_exception& e) {
        EXPECT_EQ(std::string(e.what()), "serialization of illegal floating point value: inf");
        EXPECT_EQ(e.code, boost::archive::archive_exception::other_exception);
    }
    EXPECT_THROW(readOne<double>(written(std::nan("")), eos::portable_iarchive::kNoInfinity),
                 eos::portable_archive_exception);

    // The length is an encoded integer (one byte, value 3), and the characters follow without
    // sizes of their own.
    EXPECT_EQ(readOne<std::string>(bytes({0x01, 0x03, 'a', 'b', 'c'})), "abc");
    EXPECT_EQ(written(std::string("xy")), bytes({0x01, 0x02, 'x', 'y'}));
    // A length beyond the stream fails before anything is allocated.
    EXPECT_EQ(errorOf<std::string>(bytes({0x04, 0xFF, 0xFF, 0xFF, 0x7F, 'a'})), "input stream error");
}

TEST(PortableArchive, RawBlock)
{
    std::istringstream in(withHeader(bytes({1, 2, 3, 4})), std::ios::binary);
    eos::portable_iarchive ar(in, 0);
    // The header has already been consumed, so just the four body bytes count.
    EXPECT_EQ(ar.remaining(), 4u);
    unsigned char block[3] = {};
    ar.load_binary(block, 3);
    EXPECT_EQ(block[0], 1);
    EXPECT_EQ(block[2], 3);
    EXPECT_EQ(ar.remaining(), 1u);
    // One byte is left and two are asked for, so the block read must throw.
    EXPECT_THROW(ar.load_binary(block, 2), boost::archive::archive_exception);
}
