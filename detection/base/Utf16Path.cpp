#include "detection/base/Utf16Path.h"

#include <ios>

#include "MORVFoundation/public/UnicodeConversions.h"

namespace DetectionUtils {

std::string utf16PathToUtf8(const std::u16string& path)
{
    // A NUL inside the path would cut the file name short and open another file.
    if (path.find(u'\0') != std::u16string::npos)
        throw std::ios_base::failure("I/O Error");
    std::string out;
    if (MORV::UTF16ToUTF8(path.c_str(), out) != 0)
        throw std::ios_base::failure("I/O Error");
    return out;
}

} // namespace DetectionUtils
