/*
 * Rewrites an entry's text as a line with the elapsed time in front and the thread id behind.
 * Format builds those two parts first, cuts the message to the bytes left over, and joins the
 * three through FormatLogText.
 */
#include "MORVFoundation/private/DebugLogFormat.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "MORVFoundation/private/SystemInfo.h"

namespace MORV {

namespace {

const char* const kModule = "MORVFoundation";

// Length of the longest prefix of text not above limit bytes that does not
// end inside a UTF-8 sequence.
size_t CutAtCharacter(const char* text, size_t length, size_t limit)
{
    if (length <= limit)
        return length;
    size_t cut = limit;
    // text[cut] is the first byte left out; a continuation byte there means the cut splits a
    // character. For bytes 61 C3 A9 and limit 2 it steps back from A9 to C3 and keeps 1 byte.
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80)
        --cut;
    return cut;
}

} // namespace

bool FormatLogText(char (&text)[LogEntry::kMaxLogMessageLength], const char* format, ...)
{
    if (!(strlen(format) < LogEntry::kMaxLogMessageLength - kMaxFormatLogMessageLength)) {
        MORV_ASSERT_IN(kModule, strlen(format) < LogEntry::kMaxLogMessageLength - kMaxFormatLogMessageLength);
        return false;
    }
    va_list arguments;
    va_start(arguments, format);
    const int written = std::vsnprintf(text, sizeof(text), format, arguments); // cut when too long
    va_end(arguments);
    return written >= 0;
}

// in and out must be different records, because the text is printed from one into the other.
bool DebugLogFormat::Format(uint64_t startStamp, LogEntry& out, const LogEntry& in)
{
    out = in;
    // The entry that causes the default chain to be made is stamped before the chain takes its
    // start stamp; a plain unsigned subtraction would wrap to a huge time.
    const uint64_t elapsed = in.mStamp >= startStamp ? in.mStamp - startStamp : startStamp - in.mStamp;
    const int64_t ticks = NanosecondsToTicks(TicksToNanoseconds(static_cast<int64_t>(elapsed)));
    const UTF8String time = FormatElapsedTime(ticks);

    // Time, message and thread id; a message too long for the record is cut
    // so that the line keeps its time and thread id.
    char threadText[32];
    std::snprintf(threadText, sizeof(threadText), "[%#016llx]", static_cast<unsigned long long>(in.mThreadID));
    const size_t messageLength = strnlen(in.mMessage, sizeof(in.mMessage));
    // The 2 counts the separating spaces. A 15-byte time and an 18-byte thread id make 35, leaving
    // 988 of 1023 bytes for the message.
    const size_t fixed = static_cast<size_t>(time.ByteLength()) + 2 + std::strlen(threadText);
    const size_t room = sizeof(out.mMessage) - 1 > fixed ? sizeof(out.mMessage) - 1 - fixed : 0;
    const int keep = static_cast<int>(CutAtCharacter(in.mMessage, messageLength, room));
    return FormatLogText(out.mMessage, "%s %.*s %s", time.c_str(), keep, in.mMessage, threadText);
}

UTF8String FormatElapsedTime(int64_t ticks)
{
    const double seconds = static_cast<double>(TicksToNanoseconds(ticks)) * 1e-9;
    const long long whole = static_cast<long long>(seconds);
    // Fractions are truncated: 3725.25 seconds give "[001:02:05:250]". A negative time shows as
    // all zeros.
    long long milliseconds = static_cast<long long>((seconds - static_cast<double>(whole)) * 1000.0);
    if (milliseconds < 0)
        milliseconds = 0;
    const long long s = whole >= 0 ? whole % 60 : 0;
    const long long minutes = whole >= 0 ? (whole / 60) % 60 : 0;
    const long long hours = whole >= 0 ? whole / 3600 : 0;
    char text[64];
    std::snprintf(text, sizeof(text), "[%03lld:%02lld:%02lld:%03lld]", hours, minutes, s, milliseconds);
    return UTF8String(text);
}

} // namespace MORV
