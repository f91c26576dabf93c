// The portable binary input archive of detector models: a little-endian byte
// stream in which every integer carries its own length. Header: signature
// byte 0x7F and the library version (u16, highest accepted 10).
//
// Every bookkeeping value of the serialization framework (tracking flag,
// class version, object id, element count, item version) is read here with
// the width of the archive's library version.
#pragma once

#include <cstddef>
#include <cstdint>
#include <istream>
#include <string>
#include <type_traits>

#include <boost/archive/archive_exception.hpp>
#include <boost/archive/basic_archive.hpp>
#include <boost/archive/detail/common_iarchive.hpp>
#include <boost/archive/detail/register_archive.hpp>
#include <boost/serialization/collection_size_type.hpp>
#include <boost/serialization/item_version_type.hpp>
#include <boost/serialization/library_version_type.hpp>
#include <boost/serialization/string.hpp>

#include "detection/model/portable_archive_exception.h"

namespace eos {

// The highest library version this archive reads.
extern const unsigned kHighestLibraryVersion;

class portable_iarchive : public boost::archive::detail::common_iarchive<portable_iarchive> {
    friend class boost::archive::detail::interface_iarchive<portable_iarchive>;
    friend class boost::archive::detail::common_iarchive<portable_iarchive>;
    friend class boost::archive::load_access;

public:
    enum Flags : unsigned {
        kNoHeader = 1,          // library version 3 is assumed
        kNoCodecvt = 2,         // keep the stream buffer's locale
        kNoInfinity = 64,       // refuse infinite and not-a-number values
    };

    explicit portable_iarchive(std::istream& is, unsigned flags = 0);
    explicit portable_iarchive(std::streambuf& sb, unsigned flags = 0);
    ~portable_iarchive() override = default;

    unsigned libraryVersion() const { return mLibraryVersion; }
    // Bytes left in the stream when its size is known, else UINT64_MAX.
    uint64_t remaining() const;

    // Primitive readers.
    void load(bool& b);
    void load(float& f);
    void load(double& d);
    void load(std::string& s);
    template <class T>
    typename std::enable_if<std::is_integral<T>::value>::type load(T& t)
    {
        t = static_cast<T>(loadInteger(sizeof(T), std::is_signed<T>::value));
    }
    void load(boost::archive::class_name_type& t);

    void load_binary(void* address, std::size_t count);

protected:
    template <class T>
    void load_override(T& t)
    {
        this->common_iarchive<portable_iarchive>::load_override(t);
    }
    void load_override(boost::archive::class_id_optional_type&) {}
    void load_override(boost::archive::tracking_type& t);
    void load_override(boost::archive::version_type& t);
    void load_override(boost::archive::object_id_type& t);
    void load_override(boost::archive::object_reference_type& t);
    void load_override(boost::archive::class_id_type& t);
    void load_override(boost::archive::class_id_reference_type& t);
    void load_override(boost::archive::class_name_type& t) { load(t); }
    void load_override(boost::serialization::collection_size_type& t);
    void load_override(boost::serialization::item_version_type& t);

private:
    void init();
    // One integer in the portable encoding, for a target of size bytes.
    uint64_t loadInteger(std::size_t size, bool isSigned);
    uint8_t readByte();
    void readRaw(void* address, std::size_t count);

    std::streambuf& mBuf;
    unsigned mFlags;
    unsigned mLibraryVersion = 0;
    uint64_t mRemaining = UINT64_MAX;   // UINT64_MAX when the size is unknown
};

} // namespace eos

BOOST_SERIALIZATION_REGISTER_ARCHIVE(eos::portable_iarchive)
