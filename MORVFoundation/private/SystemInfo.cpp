#include "MORVFoundation/private/SystemInfo.h"

namespace MORV {

namespace {
// Constant-initialised: the module's load constructor runs before the dynamic initialisers and
// may already log with time stamps.
constexpr uint32_t sFrequency = kPerformanceFrequency;
} // namespace

int64_t TicksToNanoseconds(int64_t ticks)
{
    return static_cast<int64_t>(static_cast<double>(ticks) / static_cast<double>(sFrequency) * 1000000000.0);
}

int64_t NanosecondsToTicks(int64_t nanoseconds)
{
    return static_cast<int64_t>(static_cast<double>(nanoseconds) / 1000000000.0 * static_cast<double>(sFrequency));
}

} // namespace MORV
