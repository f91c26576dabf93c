/*
 * Checks how window scales are built and applied, how far a search window moves at each scale, and
 * how the search work is divided over the scales. A scale domain holds the list of factors, and a
 * scale is one index into it. The sampling functions turn a scale into a pixel step by three
 * different rules, and from the positions that fit they derive a table of the share of work still
 * ahead at each scale. The last test covers cloning, which must give a function that no longer
 * depends on its source.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "detection/cascade/CAdaptiveSamplingFn.h"
#include "detection/cascade/CExhaustiveSamplingFn.h"
#include "detection/cascade/CFixedSamplingFn.h"
#include "detection/cascade/CScale.h"
#include "detection/cascade/VqRestrictedBounds.h"

using namespace DetectionUtils;

namespace {

// Allows arbitrary factors instead of a geometric series. numScales has to match the list, so it
// is taken from the list's size.
CScaleDomain domainOf(std::vector<double> scales)
{
    CScaleDomain d;
    d.scales = std::move(scales);
    d.numScales = static_cast<int32_t>(d.scales.size());
    return d;
}

} // namespace

TEST(ScaleDomain, RepeatedMultiplication)
{
    // 1.25 and its square are exact in binary, so these values can be compared without a
    // tolerance.
    const CScaleDomain d(1.25, 3);
    ASSERT_EQ(d.scales.size(), 3u);
    EXPECT_EQ(d.scales[0], 1.0);
    EXPECT_EQ(d.scales[1], 1.25);
    EXPECT_EQ(d.scales[2], 1.5625);
    EXPECT_EQ(d.numScales, 3);
    EXPECT_EQ(d.scaleStep, 1.25);

    // Repeated products, not powers.
    const CScaleDomain e(1.1, 30);
    // The loop repeats the same multiplications, so even the rounding errors must agree; std::pow
    // could differ in the last bits.
    double s = 1.0;
    for (int i = 0; i < 30; ++i, s *= 1.1)
        EXPECT_EQ(e.scales[i], s);
    EXPECT_TRUE(CScaleDomain(1.5, 0).scales.empty());
}

TEST(ScaleDomain, WindowSizesRoundAndCeil)
{
    // 20 * 1.26 = 25.2 separates the two rules: the window size rounds to 25, while scaleCeil
    // gives 26.
    const struct { double s; int rounded; int ceiled; } cases[] = {{1.5, 30, 30}, {1.26, 25, 26}, {1.0, 20, 20}};
    for (const auto& c : cases) {
        const CScale scale(domainOf({c.s}), 0);
        const VqRestrictedBounds b(IntPoint(20, 20), scale, IntPoint(3, 4));
        EXPECT_EQ(b.scaledSize(), IntPoint(c.rounded, c.rounded)) << c.s;
        EXPECT_EQ(scale.scaleCeil(IntPoint(20, 20)), IntPoint(c.ceiled, c.ceiled)) << c.s;
        // The offset is used as it stands and only the size is scaled: at 1.26 the box runs from
        // (3, 4) to (28, 29).
        EXPECT_TRUE((b.rect() == IntRect{3, 4, 3 + c.rounded, 4 + c.rounded}));
    }
    const CScale scale(domainOf({1.25}), 0);
    // Halves round away from zero on each edge; 7.5 becomes 8 and 12.5 becomes 13.
    EXPECT_TRUE((scale.scaleRect(IntRect{2, -2, 6, 10}) == IntRect{3, -3, 8, 13}));   // 2.5 -> 3, -2.5 -> -3
}

TEST(SamplingFn, StepsByKind)
{
    const CScaleDomain one = domainOf({1.0});
    const CScale s1(one, 0);

    auto exhaustive = CExhaustiveSamplingFn::create(IntPoint(24, 24));
    EXPECT_EQ(exhaustive->step(s1), IntPoint(1, 1));
    EXPECT_EQ(exhaustive->type(), 0);

    auto fixed = CFixedSamplingFn::create(IntPoint(24, 24));
    // 0.3 would round to 0, and a scan with step 0 would not advance, so the step is held at 1 or
    // more.
    fixed->fixedStepValue = DoublePoint(0.3, 0.3);
    EXPECT_EQ(fixed->step(s1), IntPoint(1, 1));
    fixed->fixedStepValue = DoublePoint(2.5, 2.5);
    EXPECT_EQ(fixed->step(s1), IntPoint(3, 3));
    // The scale is applied before rounding: 2.5 * 2 = 5. Rounding first would give 3 * 2 = 6.
    EXPECT_EQ(fixed->step(CScale(domainOf({2.0}), 0)), IntPoint(5, 5));

    auto adaptive = CAdaptiveSamplingFn::create(IntPoint(24, 24));
    adaptive->divisorValues = IntPoint(10, 10);
    EXPECT_EQ(adaptive->step(s1), IntPoint(1, 1));   // no image yet
    adaptive->setImageSize(IntPoint(640, 480));
    // The step is the image size over the divisor: 640 / 10 and 480 / 10.
    EXPECT_EQ(adaptive->step(s1), IntPoint(64, 48));
    adaptive->divisorValues = IntPoint(0, 7);         // a zero divisor steps by 1
    // 480 / 7 = 68.57, which rounds to 69.
    EXPECT_EQ(adaptive->step(s1), IntPoint(1, 69));
    adaptive->setImageSize(IntPoint(0, 0));
    adaptive->divisorValues = IntPoint(0, 0);         // 0 / 0
    EXPECT_EQ(adaptive->step(s1), IntPoint(1, 1));
}

TEST(SamplingFn, WrongKindThrowsBadType)
{
    auto exhaustive = CExhaustiveSamplingFn::create(IntPoint(24, 24));
    auto fixed = CFixedSamplingFn::create(IntPoint(24, 24));
    auto adaptive = CAdaptiveSamplingFn::create(IntPoint(24, 24));
    // The casts give the list one element type and make the calls go through the base class.
    for (CSamplingFn* fn : {static_cast<CSamplingFn*>(exhaustive.get()), static_cast<CSamplingFn*>(adaptive.get())}) {
        try {
            fn->fixedStep();
            // Reached if nothing was thrown. The errors are plain C strings, so a handler for
            // std::exception would not catch them.
            FAIL();
        } catch (const char* e) {
            EXPECT_STREQ(e, "bad type");
        }
    }
    for (CSamplingFn* fn : {static_cast<CSamplingFn*>(exhaustive.get()), static_cast<CSamplingFn*>(fixed.get())}) {
        try {
            fn->divisors();
            FAIL();
        } catch (const char* e) {
            EXPECT_STREQ(e, "bad type");
        }
    }
    // An unknown kind gives a null pointer rather than an exception, so a caller has to check the
    // result.
    EXPECT_EQ(makeSamplingFn(3, IntPoint(24, 24)).get(), nullptr);
}

TEST(SamplingFn, ScaleDistribution)
{
    auto fn = CExhaustiveSamplingFn::create(IntPoint(24, 24));
    // A marker value, to show below that the failing call leaves the old table in place.
    fn->distribution = {5.0};
    try {
        fn->computeScaleDistribution(CScaleDomainPtr());
        FAIL();
    } catch (const char* e) {
        EXPECT_STREQ(e, "Dereferencing NULL");
    }
    EXPECT_EQ(fn->distribution, std::vector<double>{5.0});   // unchanged

    fn->computeScaleDistribution(CScaleDomainPtr(new CScaleDomain(1.0, 1)));
    // The table has one entry per scale plus a closing 0.
    EXPECT_EQ(fn->distribution, (std::vector<double>{1.0, 0.0}));

    // Two scales: 977 x 977 positions at 1.0, 953 x 953 at 2.0 (window 48).
    fn->computeScaleDistribution(CScaleDomainPtr(new CScaleDomain(2.0, 2)));
    // Both counts fit a reference image 1000 pixels wide and high: 1000 - 24 + 1 = 977 and 1000 -
    // 48 + 1 = 953.
    const double all = 977.0 * 977.0 + 953.0 * 953.0;
    ASSERT_EQ(fn->distribution.size(), 3u);
    EXPECT_EQ(fn->distribution[0], all / all);
    // Entry i sums the positions from scale i onwards and divides by the total: 908209 / 1862738,
    // about 0.488.
    EXPECT_EQ(fn->distribution[1], (953.0 * 953.0) / all);
    EXPECT_EQ(fn->distribution[2], 0.0);
    // progressAt looks up the entry at the scale's index. The temporary domain lives until the end
    // of the statement, so the scale can still refer to it.
    EXPECT_EQ(fn->progressAt(CScale(*CScaleDomainPtr(new CScaleDomain(2.0, 2)), 1)), fn->distribution[1]);

    // A window wider than the reference image at a scale adds nothing there.
    auto wide = CExhaustiveSamplingFn::create(IntPoint(600, 10));
    // 600 * 2 = 1200 exceeds the reference width, so scale 1 holds no positions and its entry is
    // 0.
    wide->computeScaleDistribution(CScaleDomainPtr(new CScaleDomain(2.0, 2)));
    EXPECT_EQ(wide->distribution, (std::vector<double>{1.0, 0.0, 0.0}));

    // No window fits at any scale: every scale reports the search as done.
    auto huge = CExhaustiveSamplingFn::create(IntPoint(2000, 10));
    huge->computeScaleDistribution(CScaleDomainPtr(new CScaleDomain(2.0, 2)));
    // The total is 0 here, so no quotient can be formed; both scales get 1.0 and the closing entry
    // stays 0.
    EXPECT_EQ(huge->distribution, (std::vector<double>{1.0, 1.0, 0.0}));

    // Fixed steps at load time: step (3, 3) at 1.0.
    auto fixed = CFixedSamplingFn::create(IntPoint(24, 24));
    fixed->fixedStepValue = DoublePoint(2.5, 2.5);
    // No image size has been set: the table must be computable from the reference image alone.
    // With one scale the step cancels out, as the count is divided by itself.
    fixed->computeScaleDistribution(CScaleDomainPtr(new CScaleDomain(1.0, 1)));
    EXPECT_EQ(fixed->distribution, (std::vector<double>{1.0, 0.0}));
}

TEST(SamplingFn, CloneOwnsItsDomain)
{
    auto fixed = CFixedSamplingFn::create(IntPoint(20, 22));
    fixed->fixedStepValue = DoublePoint(1.5, 2.0);
    fixed->domain = CScaleDomainPtr(new CScaleDomain(1.2, 4));
    fixed->computeScaleDistribution(fixed->domain);
    fixed->setImageSize(IntPoint(300, 200));
    CSamplingFnPtr copy = cloneSamplingFn(*fixed);
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->type(), 1);
    // A different object with equal contents, so a change to one domain does not reach the other.
    EXPECT_NE(copy->domain.get(), fixed->domain.get());
    EXPECT_EQ(copy->domain->scales, fixed->domain->scales);
    EXPECT_EQ(copy->distribution, fixed->distribution);
    EXPECT_EQ(copy->imageSize, IntPoint(300, 200));
    EXPECT_EQ(copy->window, IntPoint(20, 22));
    EXPECT_EQ(copy->fixedStep().x, 1.5);

    auto adaptive = CAdaptiveSamplingFn::create(IntPoint(20, 22));
    adaptive->divisorValues = IntPoint(9, 8);
    EXPECT_EQ(cloneSamplingFn(*adaptive)->divisors(), IntPoint(9, 8));
    // A function without a domain can be cloned too; the copy simply has none.
    EXPECT_FALSE(cloneSamplingFn(*adaptive)->domain);
}
