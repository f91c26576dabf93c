#include "MORVFoundation/public/RationalTime.h"

#include <cmath>

namespace MORV {

RationalTime RationalTime::FromSeconds(double seconds)
{
    RationalTime time = Invalid();
    const double scaled = std::trunc(seconds * static_cast<double>(kSecondsScale));
    // 2^63 is exactly representable; every double strictly inside (-2^63, 2^63) converts.
    const double limit = 9223372036854775808.0;
    if (!(scaled > -limit && scaled < limit))
        return time; // not a number or out of range: stays invalid
    time.SetValue(static_cast<int64_t>(scaled));
    time.SetScale(kSecondsScale);
    return time;
}

double RationalTime::ToSeconds() const
{
    return static_cast<double>(mValue) / static_cast<double>(mScale);
}

RationalTime MakeDefaultFrameRate()
{
    return RationalTime(25000, 1000);
}

} // namespace MORV
