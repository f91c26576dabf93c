/*
 * Checks how MORV::RationalTime turns seconds into a whole value over a scale of 10000000, which
 * inputs leave it invalid, and how its constants, setters, copies and comparisons behave.
 * Converted values are compared exactly, so any change of rounding or scale fails here.
 */
#include "MORVFoundation/public/RationalTime.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using MORV::RationalTime;

TEST(RationalTime, FromSeconds)
{
    struct Case {
        double seconds;
        int64_t value;
    } cases[] = {
        {1.5, 15000000},
        {-0.00000005, 0}, // truncated toward zero
        {0.00000019, 1},
        {-1.23456789, -12345678},
        {0.0, 0},
        {3600.0 * 24 * 365, 315360000000000},
    };
    for (const Case& c : cases) {
        // Converting counts units of the scale and drops the fraction: 0.00000019 s is 1.9 units
        // and gives 1, not 2.
        const RationalTime t = RationalTime::FromSeconds(c.seconds);
        EXPECT_EQ(t.GetValue(), c.value) << c.seconds;
        EXPECT_EQ(t.GetScale(), 10000000) << c.seconds;
    }
    // Seconds that no 64-bit value holds stay invalid.
    for (double bad : {std::nan(""), 1e300, -1e300, std::numeric_limits<double>::infinity()})
        EXPECT_TRUE(RationalTime::FromSeconds(bad).IsInvalid()) << bad;
}

TEST(RationalTime, ValuesAndConstants)
{
    const RationalTime invalid = RationalTime::Invalid();
    EXPECT_EQ(invalid.GetValue(), -1);
    EXPECT_EQ(invalid.GetScale(), -1);
    EXPECT_TRUE(RationalTime().IsInvalid());

    const RationalTime rate = MORV::MakeDefaultFrameRate();
    EXPECT_EQ(rate.GetValue(), 25000);
    EXPECT_EQ(rate.GetScale(), 1000);
    EXPECT_EQ(rate.ToSeconds(), 25.0);

    EXPECT_EQ(MORV::kZeroTime.GetValue(), 0);
    EXPECT_EQ(MORV::kZeroTime.GetScale(), 0);
    EXPECT_TRUE(std::isnan(MORV::kZeroTime.ToSeconds())); // 0 / 0
    // A zero scale is not refused: 5 / 0 divides to infinity, where 0 / 0 above gives NaN.
    EXPECT_TRUE(std::isinf(RationalTime(5, 0).ToSeconds()));

    RationalTime t;
    t.SetValue(1001);
    t.SetScale(30000);
    RationalTime copy = t;
    EXPECT_EQ(copy, t);
    EXPECT_EQ(copy.ToSeconds(), 1001.0 / 30000.0);
    EXPECT_NE(copy, invalid);
}
