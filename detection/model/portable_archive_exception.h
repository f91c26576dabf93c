// The exception of the portable binary archive's number readers.
#pragma once

#include <cstdint>
#include <string>

#include <boost/archive/archive_exception.hpp>

namespace eos {

class portable_archive_exception : public boost::archive::archive_exception {
public:
    // "cannot read a negative number into an unsigned type"
    static portable_archive_exception negativeNumber();
    // "requested integer size exceeds type size: " + the size byte
    static portable_archive_exception sizeTooLarge(int8_t sizeByte);
    // "serialization of illegal floating point value: " + the value
    static portable_archive_exception illegalFloat(double value);

    explicit portable_archive_exception(const std::string& message);
    ~portable_archive_exception() noexcept override = default;
    const char* what() const noexcept override { return mMessage.c_str(); }

private:
    std::string mMessage;
};

} // namespace eos
