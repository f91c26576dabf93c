#include "MORVPlugin/Vexlune/source/FaultInjection.h"

#include <cmath>
#include <cstdlib>

namespace MORV {

namespace {

// The seconds named by the variable; infinity when it is unset or no number.
double FaultTimeFromEnvironment(const char* name)
{
    const char* text = std::getenv(name);
    if (text == nullptr || *text == '\0')
        return HUGE_VAL;
    char* end = nullptr;
    const double seconds = std::strtod(text, &end);
    return *end == '\0' && std::isfinite(seconds) ? seconds : HUGE_VAL;
}

} // namespace

bool FrameSearchFaultInjected(double frameSeconds)
{
    static const double from = FaultTimeFromEnvironment("VEXLUNE_FAULT_FRAME_SEARCH_FROM");
    return frameSeconds >= from;
}

} // namespace MORV
