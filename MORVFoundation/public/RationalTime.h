#pragma once

#include <cstdint>

namespace MORV {

// A time or a rate as the fraction value / scale of two signed 64-bit integers.
// The invalid time has every bit of both fields set.
class RationalTime {
public:
    static constexpr int64_t kSecondsScale = 10000000;

    // The invalid time.
    constexpr RationalTime() : mValue(-1), mScale(-1) {}
    constexpr RationalTime(int64_t value, int64_t scale) : mValue(value), mScale(scale) {}

    static constexpr RationalTime Invalid() { return RationalTime(); }

    // value = seconds x 10,000,000 truncated toward zero, scale 10,000,000. Seconds that are
    // not a number or whose value does not fit 64 bits give the invalid time.
    static RationalTime FromSeconds(double seconds);

    // value / scale in double precision (a scale of 0 gives infinity or not-a-number).
    double ToSeconds() const;

    int64_t GetValue() const { return mValue; }
    int64_t GetScale() const { return mScale; }
    void SetValue(int64_t value) { mValue = value; }
    void SetScale(int64_t scale) { mScale = scale; }

    bool IsInvalid() const { return mValue == -1 && mScale == -1; }

    bool operator==(const RationalTime& other) const
    {
        return mValue == other.mValue && mScale == other.mScale;
    }
    bool operator!=(const RationalTime& other) const { return !(*this == other); }

private:
    int64_t mValue;
    int64_t mScale;
};

static_assert(sizeof(RationalTime) == 16, "RationalTime is two 64-bit words");

// The module-wide zero time {0, 0}, the initial value of times in the face features.
inline constexpr RationalTime kZeroTime{0, 0};

// 25000 / 1000: the frame rate assumed before a frame format's rate is known.
RationalTime MakeDefaultFrameRate();

} // namespace MORV
