// The memory budget of a single-image request: what each angle's search is
// planned to hold, how many groups of angles fit side by side, the budget's
// charges, and what a loader charges on it.
#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "MORVFoundation/public/ImageBGRA32.h"
#include "MORVFoundation/public/MorvError.h"
#include "MORVPlugin/Vexlune/source/AngleMemoryPlan.h"
#include "MORVPlugin/Vexlune/source/ImageLoader.h"
#include "MORVPlugin/Vexlune/source/RequestMemoryBudget.h"
#include "PerFrameTestSupport.h"

using namespace PerFrameTest;

namespace {

constexpr double kDegrees = 0.017453292519943295;

} // namespace

// The expected sums are 3 bytes a pixel for the canvas, 12 for each cell of tables one wider and
// higher than it, and 4 a pixel for a kept copy. At 45 degrees the side is (100 + 80) x 0.7071 =
// 127.28, cut to 127. The strip at the end has a box of about 2e18 pixels, whose tables alone
// would exceed the int64 range of 9.2e18, so the result must not wrap to a small or negative
// number.
TEST(AngleMemoryPlan, AnglePeaksOfCopyCanvasTablesAndKeptCopy)
{
    // 100 x 80 picture: copy 24,000 bytes, tables 12 x 101 x 81 = 98,172.
    struct Case {
        const char* name;
        double degrees;
        bool pad, keep;
        int64_t bytes;
    };
    const Case cases[] = {
        {"upright: the copy is the canvas", 0.0, false, false, 24000 + 98172},
        {"upright, kept for the filter", 0.0, false, true, 24000 + 98172 + 32000},
        {"padded: 150 x 120", 0.0, true, false, 54000 + 12 * 151 * 121},
        {"a quarter turn: 80 x 100", 90.0, false, false, 24000 + 98172},
        // 45 degrees: a box of 127 x 127.
        {"turned by 45 degrees", 45.0, false, true, 3 * 127 * 127 + 12 * 128 * 128 + 4 * 127 * 127},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(MORV::AngleSearchBytes(100, 80, c.degrees * kDegrees, c.pad, c.keep), c.bytes);
    }
    // A thin strip turned steeply: far over any budget, without overflow.
    EXPECT_GT(MORV::AngleSearchBytes(4, 2000000000, 45.0 * kDegrees, false, true), int64_t(1) << 60);
}

TEST(AngleMemoryPlan, BudgetIsTwiceTheUprightOrTheLargestAngleWithinTheCeiling)
{
    const int64_t allowance = MORV::kBudgetAllowance;
    struct Case {
        const char* name;
        int64_t upright, largest, host, budget;
    };
    // A host value of 0 means no wish, and other values can lower the budget but not raise it. The
    // allowance is added to the larger of twice the upright need and the largest angle; the
    // ceiling is applied to the sum. The last case sits close to the int64 limit, where careless
    // doubling or adding would overflow.
    const Case cases[] = {
        {"twice the upright", 1000, 1500, 0, 2000 + allowance},
        {"the largest angle alone", 1000, 3000, 0, 3000 + allowance},
        {"the host asks for less", 1000, 1500, 500, 500},
        {"the host asks for more: not given", 1000, 1500, int64_t(1) << 40, 2000 + allowance},
        {"the ceiling", int64_t(3) << 30, 1, 0, MORV::kMaxRequestBudget},
        {"far over the ceiling", 1, int64_t(9e18), 0, MORV::kMaxRequestBudget},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(MORV::RequestBudgetBytes(c.upright, c.largest, c.host), c.budget);
    }
}

TEST(AngleMemoryPlan, GroupsSideBySideAsTheItemsAreDealt)
{
    // SplitWorkItems deals count / n to each executor and the rest to the
    // last: the planned peak is the sum of each share's largest angle.
    const std::vector<int64_t> estimates = {10, 15, 15, 19, 19};
    struct Case {
        int32_t n;
        int64_t peak;
    };
    // With n = 2 the shares are {10, 15} and {15, 19, 19}, so the peak is 15 + 19 = 34. With n = 3
    // they are {10}, {15} and {15, 19, 19}, which gives 44.
    const Case peaks[] = {{1, 19}, {2, 15 + 19}, {3, 10 + 15 + 19}, {4, 10 + 15 + 15 + 19}, {5, 78}, {0, 0}};
    for (const Case& c : peaks)
        EXPECT_EQ(MORV::PlannedPeakBytes(estimates, c.n), c.peak) << c.n;

    struct Fit {
        int64_t budget;
        int32_t maxExecutors, executors;
    };
    // The budgets sit on the peaks and one below: 59 fits four executors exactly, 58 falls back to
    // three at 44. A budget of 5 is under even the single peak of 19 and still gives one executor,
    // so the request can run; none are given when none are allowed.
    const Fit fits[] = {{78, 5, 5}, {77, 5, 4}, {59, 5, 4}, {58, 5, 3}, {34, 5, 2}, {33, 5, 1},
                        {5, 5, 1},  {1000, 3, 3}, {1000, 1, 1}, {1000, 0, 0}};
    for (const Fit& f : fits)
        EXPECT_EQ(MORV::ExecutorsWithinBudget(estimates, f.maxExecutors, f.budget), f.executors)
            << f.budget << " " << f.maxExecutors;
}

TEST(RequestMemoryBudget, ARefusedChargeChargesNothingAndThePeakNeverPassesTheLimit)
{
    MORV::RequestMemoryBudget budget(100);
    EXPECT_TRUE(budget.Charge(60));
    // 60 + 41 is one over the limit. The negative charge is refused as well, as it would otherwise
    // lower the sum without a release.
    EXPECT_FALSE(budget.Charge(41));
    EXPECT_FALSE(budget.Charge(-1));
    EXPECT_EQ(budget.Charged(), 60);
    EXPECT_TRUE(budget.Charge(40));
    budget.Release(100);
    EXPECT_EQ(budget.Charged(), 0);
    // The peak stays at its highest value after everything has been released, and a sum equal to
    // the limit is allowed.
    EXPECT_EQ(budget.Peak(), 100);

    // Threads charging and releasing at once: the limit holds for the sum.
    MORV::RequestMemoryBudget shared(1000);
    std::atomic<bool> over{false};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&shared, &over, t] {
            for (int i = 0; i < 20000; ++i) {
                // Charges run from 100 to 322 bytes, shifted by the thread's number, so that eight
                // threads together can ask for more than 1000 and some charges may be refused.
                const int64_t bytes = 100 + 37 * ((i + t) % 7);
                if (shared.Charge(bytes)) {
                    if (shared.Charged() > shared.Limit())
                        over = true;
                    shared.Release(bytes);
                }
            }
        });
    for (std::thread& t : threads)
        t.join();
    EXPECT_FALSE(over.load());
    EXPECT_EQ(shared.Charged(), 0);
    EXPECT_LE(shared.Peak(), 1000);
    // This holds for any timing: either a charge of 322 succeeds, or it is refused because more
    // than 678 bytes are already charged.
    EXPECT_GT(shared.Peak(), 300);
}

TEST(ImageLoaderBudget, StagesTablesAndTheKeptCopyAreChargedUntilFreed)
{
    std::vector<uint8_t> pixels = MakeFrame(100, 80, 20, 10, 40);
    MORV::ImageBGRA32 image;
    ASSERT_TRUE(image.Attach(pixels.data(), 100, 80, true));
    struct Case {
        const char* name;
        double degrees;
        bool keep;
    };
    const Case cases[] = {{"upright", 0.0, false}, {"turned, kept", 30.0, true}, {"a quarter turn", 90.0, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const double angle = c.degrees * kDegrees;
        const int64_t planned = MORV::AngleSearchBytes(100, 80, angle, false, c.keep);
        // The limit is exactly the planned amount, so one byte used beyond the plan at any stage
        // would make the load fail.
        MORV::RequestMemoryBudget budget(planned);
        {
            MORV::ImageLoader loader(&image, false, false, 0, 0, c.keep);
            loader.SetBudget(&budget);
            DetectionUtils::AnyImageView view;
            boost::function<void()> release;
            // Load answers true even when it was refused, as the tight budget below shows, so the
            // error has to be asked for separately.
            ASSERT_TRUE(loader.Load(0, 0, 0, angle, view, release));
            ASSERT_EQ(loader.GetError(), 0);
            EXPECT_FALSE(loader.IsOverBudget());
            // While the search would run: the canvas, its tables and the
            // kept copy, exactly as planned (the copy is gone).
            EXPECT_EQ(budget.Charged(), planned);
            // Releasing takes the canvas and its tables off the budget. A kept copy stays charged
            // until DropImage, and its size is taken from the loader's image because a turned
            // picture has other dimensions.
            release();
            release.clear();
            EXPECT_EQ(budget.Charged(), c.keep ? MORV::KeptImageBytes(loader.GetImage().GetWidth(),
                                                                     loader.GetImage().GetHeight())
                                               : 0);
            loader.DropImage();
            EXPECT_EQ(budget.Charged(), 0);
        }
        // Read after the loader is gone: the earlier stages did not go above the plan either,
        // including the time when the first copy still existed.
        EXPECT_EQ(budget.Peak(), planned);

        // A byte less: refused with 13, nothing left charged or allocated.
        MORV::RequestMemoryBudget tight(planned - 1);
        MORV::ImageLoader loader(&image, false, false, 0, 0, c.keep);
        loader.SetBudget(&tight);
        DetectionUtils::AnyImageView view;
        boost::function<void()> release;
        ASSERT_TRUE(loader.Load(0, 0, 0, angle, view, release));
        EXPECT_EQ(loader.GetError(), MORV::kMorvOutOfMemory);
        EXPECT_TRUE(loader.IsOverBudget());
        // The refusal must be told apart from the separate bound on rotated images, which is not
        // what was hit here.
        EXPECT_FALSE(loader.IsOverRotatedBound());
        // With nothing handed out there is no release function, so a caller has to test it before
        // calling.
        EXPECT_TRUE(release.empty());
        EXPECT_EQ(tight.Charged(), 0);
        EXPECT_EQ(loader.GetImage().GetPixels(), nullptr);
    }
}
