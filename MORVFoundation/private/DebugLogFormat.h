#pragma once

#include <cstdint>

#include "MORVFoundation/private/Debug.h"
#include "MORVFoundation/public/UTF8String.h"

namespace MORV {

// The format policy of the default chain's formatter: the elapsed time, the
// message and the thread id.
class DebugLogFormat {
public:
    // out = in with the text "%s %s [%#016llx]" of the elapsed time since
    // start, in's text and in's thread id. A line too long for the record is
    // cut at 1023 bytes. Answers true.
    static bool Format(uint64_t startStamp, LogEntry& out, const LogEntry& in);
};

// Formats into an entry's 1024-byte text; refuses (logged) a format of 512
// characters or more; a result that does not fit is cut.
bool FormatLogText(char (&text)[LogEntry::kMaxLogMessageLength], const char* format, ...)
    __attribute__((format(printf, 2, 3)));

// "[hhh:mm:ss:mmm]", hours at least three digits.
UTF8String FormatElapsedTime(int64_t ticks);

} // namespace MORV
