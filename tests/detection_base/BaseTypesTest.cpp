/*
 * Checks the small building blocks of the detection code: rounding and wrapping integer
 * arithmetic, points and rectangles, reference counting, the exception pass-through rule and the
 * image view variant. The tests are independent of each other and need no data files. Most use
 * values at the edge of a rule, such as halves, the limits of int32 and the last reference to an
 * object.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "detection/base/EngineMath.h"
#include "detection/base/ExceptionUtils.h"
#include "detection/base/Geometry.h"
#include "detection/base/QelRefCounted.h"
#include "detection/image/ImageView.h"

using namespace DetectionUtils;

TEST(EngineMath, RoundsHalfAwayFromZero)
{
    // The last two entries lie at the ends of the range: -2147483647.6 still rounds to a valid
    // INT32_MIN.
    const struct { double in; int32_t out; } cases[] = {
        {2.5, 3}, {-2.5, -3}, {-7.5, -8}, {0.49, 0}, {-0.49, 0}, {0.5, 1}, {-0.5, -1},
        {1.4999999, 1}, {2147483646.4, 2147483646}, {-2147483647.6, -2147483648},
    };
    for (const auto& c : cases)
        EXPECT_EQ(roundHalfAway(c.in), c.out) << c.in;
}

TEST(EngineMath, InvalidConversionsGiveInt32Min)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // INT32_MIN stands for an invalid conversion but is also a valid result, so a caller cannot
    // tell the two apart by the value.
    for (double v : {nan, inf, -inf, 2147483648.0, -2147483649.5, 1e300})
        EXPECT_EQ(roundHalfAway(v), INT32_MIN) << v;
    // The fraction is dropped before the range matters, so 2147483647.9 is still valid although it
    // is above INT32_MAX.
    EXPECT_EQ(truncToInt32(-2147483648.9), INT32_MIN);
    EXPECT_EQ(truncToInt32(2147483647.9), INT32_MAX);
    EXPECT_EQ(ceilToInt32(25.2), 26);
    EXPECT_EQ(ceilToInt32(nan), INT32_MIN);
}

TEST(EngineMath, WrapAroundIsDefined)
{
    // Plain signed overflow is undefined in C++, so code that relies on wrapping has to go through
    // these functions.
    EXPECT_EQ(wrapAdd(INT32_MAX, 1), INT32_MIN);
    EXPECT_EQ(wrapSub(INT32_MIN, 1), INT32_MAX);
    EXPECT_EQ(wrapMul(65536, 65536), 0);
    // A corner combination read as unsigned stays exact across the wrap.
    const int32_t a = wrapAdd(INT32_MAX, 100), b = INT32_MAX - 50;
    // Here a has wrapped to -2147483549, yet the difference modulo 2^32 is still 100 + 50 = 150.
    EXPECT_EQ(static_cast<uint32_t>(wrapSub(a, b)), 150u);
}

TEST(Geometry, PointAndRectOperations)
{
    EXPECT_EQ(roundHalfAway(DoublePoint(2.5, -2.5)), IntPoint(3, -3));
    EXPECT_EQ(plus(IntPoint(1, 2), IntPoint(3, 4)), IntPoint(4, 6));
    EXPECT_EQ(minus(IntPoint(1, 2), IntPoint(3, 4)), IntPoint(-2, -2));
    const IntRect r{1, 2, 11, 22};
    // The rectangle holds two corners, not a size: 11 - 1 = 10 and 22 - 2 = 20.
    EXPECT_EQ(rectSize(r), IntPoint(10, 20));
    EXPECT_EQ(moved(r, IntPoint(-1, 3)), (IntRect{0, 5, 10, 25}));
}

namespace {
// Reports its own destruction through a flag that belongs to the test and must outlive the object.
struct Probe : QelRefCounted {
    explicit Probe(bool* gone) : mGone(gone) {}
    ~Probe() override { *mGone = true; }
    bool* mGone;
};
} // namespace

TEST(QelRefCounted, DeletedWhenLastReferenceGoes)
{
    bool gone = false;
    {
        QelPtr<Probe> a(new Probe(&gone));
        EXPECT_EQ(a->refCount(), 1);
        {
            // A pointer to the base class shares the count with the pointer to Probe, so leaving
            // this scope must not delete the object.
            QelPtr<QelRefCounted> b(a);
            EXPECT_EQ(a->refCount(), 2);
        }
        EXPECT_FALSE(gone);
    }
    EXPECT_TRUE(gone);
}

TEST(QelRefCounted, EmptyPointerThrowsLiteral)
{
    QelPtr<Probe> empty;
    try {
        (void)empty->refCount();
        FAIL();
    } catch (const char* what) {
        // The thrown value is a string literal, so a handler for std::exception would not catch
        // it.
        EXPECT_STREQ(what, "Dereferencing NULL");
    }
}

TEST(ExceptionUtils, PassThroughRule)
{
    // The handler is called inside a catch block, while the exception is still active. Of the four
    // combinations below, only the pass-through type together with a true flag lets it out again.
    auto run = [](auto thrower, bool flag) {
        try {
            thrower();
        } catch (...) {
            ExceptionUtils::handleException(-1, "test", flag);
        }
    };
    auto pass = [] { throw ExceptionUtils::PassThroughException(); };
    auto other = [] { throw "bad type"; };
    EXPECT_NO_THROW(run(pass, false));
    EXPECT_THROW(run(pass, true), ExceptionUtils::PassThroughException);
    EXPECT_NO_THROW(run(other, true));
    EXPECT_NO_THROW(run(other, false));
}

TEST(ImageView, VariantIndexFollowsTypeOrder)
{
    boost::gil::rgb8_image_t img(3, 2);
    AnyImageView v(boost::gil::const_view(img));
    // The enumeration has to follow the order of the variant's alternatives, since the index is
    // compared with it directly.
    EXPECT_EQ(static_cast<int>(v.index()), kViewRgb8);
    EXPECT_EQ(viewWidth(v), 3);
    boost::gil::cmyk8_planar_image_t p(1, 1);
    v = AnyImageView(boost::gil::const_view(p));
    EXPECT_EQ(static_cast<int>(v.index()), kViewPlanarCmyk8);
    EXPECT_TRUE(viewIsEmpty(AnyImageView()));
}
