// The workers of a single-image request: how items are shared out, and how
// an executor runs its share (first hits, the host's stop, the unrotated
// item).
#include <atomic>
#include <memory>
#include <vector>

#include <boost/shared_ptr.hpp>
#include <gtest/gtest.h>

#include "MORVFoundation/public/ImageBGRA32.h"
#include "MORVPlugin/Vexlune/source/FaceDetectorProvider.h"
#include "MORVPlugin/Vexlune/source/VexluneInternalExecutor.h"
#include "MORVPlugin/Vexlune/source/VexluneProgressContext.h"
#include "PerFrameTestSupport.h"
#include "detection/detector/FaceDetector.h"
#include "tests/plugin/LogCapture.h"

using namespace PerFrameTest;

namespace {

// The angle doubles as the item's index, which lets a test check the order after the split.
std::vector<MORV::RotationWorkItem> Items(int32_t n)
{
    std::vector<MORV::RotationWorkItem> items(static_cast<size_t>(n));
    for (int32_t i = 0; i < n; ++i)
        items[static_cast<size_t>(i)].angle = static_cast<float>(i);
    return items;
}

// The cast is unchecked: it holds only while the executors in the list are VexluneInternalExecutor
// objects.
MORV::VexluneInternalExecutor& At(std::vector<std::shared_ptr<MORV::ExecutorBase>>& executors, size_t i)
{
    return static_cast<MORV::VexluneInternalExecutor&>(*executors[i]);
}

} // namespace

TEST(SplitWorkItems, EqualSharesAndTheRestToTheLast)
{
    struct Case {
        int32_t items, n;
        std::vector<int32_t> shares;
    };
    // A share is items / n rounded down and the last executor takes the remainder: 5 over 3 gives
    // 1, 1 and 5 - 2 = 3, while 1 over 4 leaves the first three empty. With n = 0 no executor is
    // made, even though there are 3 items.
    const Case cases[] = {{5, 2, {2, 3}}, {1, 4, {0, 0, 0, 1}}, {6, 3, {2, 2, 2}}, {5, 3, {1, 1, 3}}, {3, 0, {}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.items * 10 + c.n);
        std::vector<std::shared_ptr<MORV::ExecutorBase>> executors;
        MORV::SplitWorkItems(Items(c.items), c.items, c.n, executors);
        ASSERT_EQ(executors.size(), c.shares.size());
        // Runs on across the executors, so the shares must be consecutive slices without a gap or
        // a repeat.
        float next = 0.0f;
        for (size_t i = 0; i < executors.size(); ++i) {
            MORV::VexluneInternalExecutor& e = At(executors, i);
            EXPECT_EQ(e.GetItems(), c.shares[i]);
            ASSERT_EQ(e.mItems.size(), static_cast<size_t>(c.shares[i]));
            for (const MORV::RotationWorkItem& item : e.mItems)
                EXPECT_EQ(item.angle, next++); // in item order
            EXPECT_EQ(e.mKeepImageId, -1);
            EXPECT_TRUE(e.mFaces.empty());
        }
    }
}

class RotationExecutorTest : public LogCapture {
protected:
    // The base set-up comes first. The detector is loaded from the model file, which mModel wrote
    // when the fixture was constructed.
    void SetUp() override
    {
        LogCapture::SetUp();
        ASSERT_EQ(mProvider.GetDetector(kLite, mDetector, mModel.Name().c_str(), true, 0), 0);
        mPixels = MakeFrame(200, 160, 60, 30, 48);
        ASSERT_TRUE(mImage.Attach(mPixels.data(), 200, 160, true));
    }

    // An item of the pattern picture at the angle, polling the context.
    MORV::RotationWorkItem Item(float angle, MORV::VexluneProgressContext& context, bool stopOnFirstHit = false)
    {
        MORV::RotationWorkItem item;
        item.imageCounter = &MORV::RotationImageCounter();
        item.loader = std::make_shared<MORV::ImageLoader>(&mImage, false, false, 0, 0, false);
        item.angle = angle;
        item.stopOnFirstHit = stopOnFirstHit;
        // The item holds the context by pointer and, in the callback, by reference. The context
        // must therefore outlive the item, which is why the tests declare it before the executor.
        item.progressContext = &context;
        item.progress = [&context](double p) { return context.PollAbort(p); };
        return item;
    }

    // The declaration order matters for destruction, which runs backwards: the image goes before
    // its pixels, the detector handle before the provider, and the model file is removed last.
    ModelInModuleFolder mModel{"Executor.bin"};
    FaceDetectorProvider mProvider;
    boost::shared_ptr<DetectorAPI::FaceDetector> mDetector;
    std::vector<uint8_t> mPixels;
    MORV::ImageBGRA32 mImage;
};

TEST_F(RotationExecutorTest, ItemsRunInOrderAndTheUnrotatedOneIsKept)
{
    MORV::VexluneProgressContext context(nullptr);
    MORV::VexluneInternalExecutor executor(0);
    executor.mDetector = mDetector;
    // The quarter turn comes first on purpose: it takes index before and the unrotated item before
    // + 1, so the keep image cannot simply be the first one.
    executor.mItems = {Item(1.5707964f, context), Item(0.0f, context)};
    const int32_t before = MORV::RotationImageCounter().load();
    EXPECT_EQ(executor.Execute(), 0);
    // Consecutive image indices; the second, unrotated, is the keep image.
    EXPECT_EQ(executor.mKeepImageId, before + 1);
    EXPECT_EQ(executor.mItems[1].imageId, before + 1);
    EXPECT_EQ(executor.mItems[0].imageId, -1);
    ASSERT_EQ(executor.mMatrices.size(), 2u);
    EXPECT_EQ(executor.mMatrices.count(before), 1u);
    // Both images show the same pattern, and the executor does not merge their hits; faces of the
    // two images stay side by side, told apart by imageIndex.
    EXPECT_GE(executor.mFaces.size(), 2u);
    for (const FaceRecord& face : executor.mFaces)
        EXPECT_TRUE(face.imageIndex == before || face.imageIndex == before + 1);

    // Without the unrotated item the keep image stays -1.
    MORV::VexluneInternalExecutor rotated(0);
    rotated.mDetector = mDetector;
    rotated.mItems = {Item(0.5f, context)};
    EXPECT_EQ(rotated.Execute(), 0);
    EXPECT_EQ(rotated.mKeepImageId, -1);
}

TEST_F(RotationExecutorTest, FirstHitEndsTheShare)
{
    MORV::VexluneProgressContext context(nullptr);
    MORV::VexluneInternalExecutor executor(0);
    executor.mDetector = mDetector;
    executor.mItems = {Item(0.0f, context, true), Item(1.5707964f, context, true)};
    // The counter is shared by the whole process and never assumed to be 0, so the tests work with
    // differences from a value read just before the run.
    const int32_t before = MORV::RotationImageCounter().load();
    EXPECT_EQ(executor.Execute(), 0);
    EXPECT_FALSE(executor.mFaces.empty());
    EXPECT_EQ(executor.mMatrices.size(), 1u);
    EXPECT_EQ(MORV::RotationImageCounter().load(), before + 1); // the second item never ran
}

// A host that asks to stop once the image counter has reached a value, that
// is once a given item has started.
struct StopAtImage {
    // The suite's context points back at this object, so an instance must stay where it was
    // constructed: a copy would still report to the original.
    HostProgressSuite suite{};
    int32_t stopAt = 0;
    std::atomic<int32_t> polls{0};
    StopAtImage()
    {
        suite.context = this;
        // Poll is a plain function pointer, so the lambda can't capture anything and finds its
        // object through the suite's context.
        suite.Poll = [](HostProgressSuite* s) {
            StopAtImage* self = static_cast<StopAtImage*>(s->context);
            self->polls.fetch_add(1);
            // 0x100 is not zero but has a zero low byte, so it means "go on"; 0x101 asks to stop.
            // A check of the whole value would stop at the first poll.
            return MORV::RotationImageCounter().load() >= self->stopAt ? 0x101 : 0x100; // the low byte counts
        };
    }
};

TEST_F(RotationExecutorTest, HostStopDuringTheSecondItemKeepsTheFirstItemsFaces)
{
    StopAtImage host;
    MORV::VexluneProgressContext context(&host.suite);
    MORV::VexluneInternalExecutor executor(0);
    executor.mDetector = mDetector;
    // The first item raises the counter to first + 1, below stopAt, and finishes. The second
    // raises it to first + 2, and the next poll stops it. Its matrix and faces are not kept, so
    // just image first remains, although the run answers 12.
    executor.mItems = {Item(0.0f, context), Item(0.0f, context), Item(0.0f, context)};
    const int32_t first = MORV::RotationImageCounter().load();
    host.stopAt = first + 2; // the counter passes it when the second item starts
    EXPECT_EQ(executor.Execute(), 12);
    EXPECT_EQ(executor.mFaces.size(), 1u);
    EXPECT_EQ(executor.mMatrices.size(), 1u);
    EXPECT_EQ(executor.mMatrices.count(first), 1u);
    // At least one poll let the first item go on and one stopped the second.
    EXPECT_GE(host.polls.load(), 2);
    EXPECT_EQ(MORV::RotationImageCounter().load(), first + 2); // the third item never ran
}

TEST_F(RotationExecutorTest, LoaderErrorsEndTheRun)
{
    MORV::VexluneProgressContext context(nullptr);
    MORV::ImageBGRA32 empty;
    MORV::VexluneInternalExecutor executor(0);
    executor.mDetector = mDetector;
    executor.mItems = {Item(0.0f, context), Item(0.0f, context)};
    // Only the first item gets the loader without an image. The second could succeed, so empty
    // matrices and faces show that the run ended at the error instead of skipping the item.
    executor.mItems[0].loader = std::make_shared<MORV::ImageLoader>(&empty, false, false, 0, 0, false);
    EXPECT_EQ(executor.Execute(), 2);
    EXPECT_TRUE(executor.mMatrices.empty());
    EXPECT_TRUE(executor.mFaces.empty());
}

TEST(VexluneProgressContext, AStopOnceAskedIsKept)
{
    struct Host {
        HostProgressSuite suite{};
        std::vector<int32_t> answers;
        size_t next = 0;
    } host;
    host.suite.context = &host;
    host.suite.Poll = [](HostProgressSuite* s) {
        Host* self = static_cast<Host*>(s->context);
        return self->next < self->answers.size() ? self->answers[self->next++] : 0;
    };
    // The third answer, 0x201, has the low byte 1 and asks to stop. The fourth is 0 again, yet
    // PollAbort stays false. Four answers used up means the host is still asked after the stop,
    // and that IsStopped does not poll.
    host.answers = {0, 0x100, 0x201, 0, 0};
    MORV::VexluneProgressContext context(&host.suite);
    EXPECT_TRUE(context.PollAbort(0.1));
    EXPECT_TRUE(context.PollAbort(0.2)); // only the low byte asks
    EXPECT_FALSE(context.PollAbort(0.3));
    EXPECT_FALSE(context.PollAbort(1.0));
    EXPECT_TRUE(context.IsStopped());
    EXPECT_EQ(host.next, 4u);

    // Without a host suite there is nobody to ask, so PollAbort keeps answering true and no stop
    // is recorded.
    MORV::VexluneProgressContext without(nullptr);
    EXPECT_TRUE(without.PollAbort(0.5));
    EXPECT_FALSE(without.IsStopped());
}
