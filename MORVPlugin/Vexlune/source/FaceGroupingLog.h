// The log lines of the face grouping request, written under the grouping
// source's name; the request's problems carry the request's prefix. Uses the
// module's log only.
#pragma once

#include <cstdint>

#include "MORVFoundation/public/UTF8String.h"

namespace MORV {

// The prefix of the request's problem lines and of its errors.
extern const char* const kGroupingRequestPrefix;

// One line of the grouping feature's log at the level and verbosity, named
// by the line of the grouping source it stands for.
void LogGrouping(int32_t level, int32_t verbosity, const char* text, int line);

// An error line of the request: the prefix, then text.
void LogGroupingRequestProblem(const UTF8String& text, int line);

} // namespace MORV
