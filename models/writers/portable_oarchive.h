// The portable binary output archive: the counterpart of eos::portable_iarchive
// for building model files. Integers are written in the fewest bytes of the
// portable encoding; the bookkeeping values take the widths of the library
// version given at construction.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ostream>
#include <string>
#include <type_traits>

#include <boost/archive/basic_archive.hpp>
#include <boost/archive/detail/common_oarchive.hpp>
#include <boost/archive/detail/register_archive.hpp>
#include <boost/serialization/collection_size_type.hpp>
#include <boost/serialization/item_version_type.hpp>
#include <boost/serialization/library_version_type.hpp>
#include <boost/serialization/string.hpp>

namespace eos {

// Element names given through make_nvp are not stored, so a reader depends entirely on the order
// of the values.
class portable_oarchive : public boost::archive::detail::common_oarchive<portable_oarchive> {
    // Boost's base classes and save_access call the protected save_override and other members
    // through the derived type, which needs these friends.
    friend class boost::archive::detail::interface_oarchive<portable_oarchive>;
    friend class boost::archive::detail::common_oarchive<portable_oarchive>;
    friend class boost::archive::save_access;

public:
    // Writes the header (signature 0x7F and libraryVersion) unless flags has
    // bit 1 (no header, library version 3).
    explicit portable_oarchive(std::ostream& os, unsigned libraryVersion = 10, unsigned flags = 0);
    ~portable_oarchive() override = default;

    // Hides the base version, which reports the version of Boost in use, so that serialization
    // code sees the one in the header.
    boost::serialization::library_version_type get_library_version() const
    {
        return boost::serialization::library_version_type(mLibraryVersion);
    }

    void save(bool b);
    void save(float f);
    void save(double d);
    void save(const std::string& s);
    // bool has its own overload, which wins over this template. Signedness selects the encoding
    // but width does not: 5 is 01 05 as uint8_t and as uint32_t.
    template <class T>
    typename std::enable_if<std::is_integral<T>::value>::type save(const T& t)
    {
        if (std::is_signed<T>::value)
            saveSigned(static_cast<int64_t>(t));
        else
            saveUnsigned(static_cast<uint64_t>(t));
    }
    void save(const boost::archive::class_name_type& t);

    void save_binary(const void* address, std::size_t count);

protected:
    // Takes everything without an overload below. The bookkeeping types match those exactly and so
    // get their fixed widths.
    template <class T>
    void save_override(const T& t)
    {
        this->common_oarchive<portable_oarchive>::save_override(t);
    }
    // Written as nothing at all, so a reader must not expect an id here.
    void save_override(const boost::archive::class_id_optional_type&) {}
    void save_override(const boost::archive::tracking_type& t);
    void save_override(const boost::archive::version_type& t);
    void save_override(const boost::archive::object_id_type& t);
    void save_override(const boost::archive::object_reference_type& t);
    void save_override(const boost::archive::class_id_type& t);
    void save_override(const boost::archive::class_id_reference_type& t);
    void save_override(const boost::archive::class_name_type& t) { save(t); }
    void save_override(const boost::serialization::collection_size_type& t);
    void save_override(const boost::serialization::item_version_type& t);

private:
    void saveSigned(int64_t v);
    void saveUnsigned(uint64_t v);
    void writeRaw(const void* address, std::size_t count);

    // Taken from the stream, which must outlive the archive. Writing here bypasses the stream's
    // own state flags, so failures show up as exceptions from writeRaw.
    std::streambuf& mBuf;
    unsigned mLibraryVersion;
};

} // namespace eos

// Makes classes exported with BOOST_CLASS_EXPORT instantiate their serializers for this archive
// too.
BOOST_SERIALIZATION_REGISTER_ARCHIVE(eos::portable_oarchive)
