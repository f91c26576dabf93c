/*
 * Forwards an encoding message to DebugLog under the module name MORVImageEncoding, keeping the
 * caller's level, verbosity, file and line.
 */
#include "MORVImageEncoding/source/EncodingLog.h"

#include "MORVFoundation/private/Debug.h"

namespace MORV {
namespace ImageEncoding {

void LogEncodingMessage(int level, int verbosity, const char* format, const char* text,
                        const char* file, int line)
{
    DebugLog(false, true, level, 0, verbosity, format, "MORVImageEncoding", text, file, line);
}

} // namespace ImageEncoding
} // namespace MORV
