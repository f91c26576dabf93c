#include "MORVPlugin/Vexlune/source/FilterLevelFile.h"

#include <cmath>
#include <cstring>
#include <vector>

#include "MORVFoundation/private/OSUtils.h"
#include "MORVFoundation/private/RegularFile.h"

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "level files are read in the host's byte order");

namespace MORV {

UTF8String FilterLevelName(const UTF8String& detectorType)
{
    return UTF8String("FilterLevel") + detectorType;
}

MorvError ReadFilterLevel(const UTF8String& path, std::optional<double>& level)
{
    level.reset();
    if (!FileExists(path))
        return kMorvSuccess;
    // One byte more than the file may hold, so that a longer file is told
    // from a file of 8 bytes without reading it whole.
    std::vector<uint8_t> bytes;
    int64_t fileSize = 0;
    const MorvError r = ReadRegularFile(path.c_str(), kFilterLevelFileBytes + 1, bytes, fileSize);
    if (r != kMorvSuccess)
        return r;
    if (fileSize != kFilterLevelFileBytes || bytes.size() != static_cast<size_t>(kFilterLevelFileBytes))
        return kMorvEndOfFile;
    double value = 0.0;
    std::memcpy(&value, bytes.data(), sizeof(value));
    if (!std::isfinite(value) || !(value > 0.0) || value > 1.0)
        return kMorvEndOfFile;
    level = value;
    return kMorvSuccess;
}

} // namespace MORV
