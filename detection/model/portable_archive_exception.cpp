/*
 * Builds the number readers' errors as values for the caller to throw. The Boost base gets the
 * general other_exception code in each case, so only the message tells them apart.
 */
#include "detection/model/portable_archive_exception.h"

#include <boost/lexical_cast.hpp>

namespace eos {

// The base of the exception being made, not an object left unthrown.
portable_archive_exception::portable_archive_exception(const std::string& message)
    : boost::archive::archive_exception(boost::archive::archive_exception::other_exception), // NOLINT(bugprone-throw-keyword-missing)
      mMessage(message)
{
}

portable_archive_exception portable_archive_exception::negativeNumber()
{
    return portable_archive_exception("cannot read a negative number into an unsigned type");
}

portable_archive_exception portable_archive_exception::sizeTooLarge(int8_t sizeByte)
{
    // Converted to int first because lexical_cast treats an int8_t as a character: size byte 9
    // would become a tab instead of "9".
    return portable_archive_exception("requested integer size exceeds type size: " +
                                      boost::lexical_cast<std::string>(static_cast<int>(sizeByte)));
}

portable_archive_exception portable_archive_exception::illegalFloat(double value)
{
    return portable_archive_exception("serialization of illegal floating point value: " +
                                      boost::lexical_cast<std::string>(value));
}

} // namespace eos
