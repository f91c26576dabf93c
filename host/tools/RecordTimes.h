// The precision of a video record's numbers: times in whole 100 ns ticks, as
// the module's time codes are, and angles in millionths of a degree (the
// angle reaches the host in radians, so -15 degrees would print as
// -14.999999999999998).
#pragma once

#include <cmath>

namespace VexluneHostTool {

inline double Rounded(double value, double steps)
{
    return std::round(value * steps) / steps;
}

// Seconds in whole 100 ns ticks.
inline double Seconds(double t)
{
    return Rounded(t, 1e7);
}

// Radians as degrees to 6 decimals.
inline double Degrees(double radians)
{
    return Rounded(radians * 57.29577951308232, 1e6);
}

} // namespace VexluneHostTool
