/*
 * These tests run task queues and lists of executors both on pool threads and on the calling
 * thread, and check that the results agree. Tasks report through atomics or captured locals, which
 * are read after RunAndWait or Run has returned and the work is over. The thread count is a
 * setting of the whole process, so tests that change it set it to 0 at their end. Helper executors
 * and a progress suite supply chosen answers, exceptions and cancellation.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <new>
#include <stdexcept>
#include <thread>
#include <vector>

#include "MORVThreading/ExecutorBase.h"
#include "MORVThreading/QueuedAsyncThreadedExecutor.h"
#include "MORVThreading/RunExecutor.h"
#include "MORVThreading/ThreadPoolManagement.h"

using MORVThreading::CreateQueuedAsyncThreadedExecutor;
using MORVThreading::QueuedAsyncThreadedExecutor;
using MORVThreading::SerialOnThisThread;
using MORVThreading::ThreadPoolManagement;

namespace {

// Posts a tree of tasks: each task of depth d posts two of depth d - 1.
void postTree(QueuedAsyncThreadedExecutor& ex, int depth, std::atomic<int>& count)
{
    // Every call counts itself before posting, so a tree of depth d adds 2^(d+1) - 1: depth 0 adds
    // 1, depth 1 adds 3.
    count.fetch_add(1);
    if (depth == 0)
        return;
    for (int i = 0; i < 2; ++i) {
        // The depth is captured by value because it differs per level; ex and count are references
        // and must outlive the whole tree, which the wait in RunAndWait ensures.
        std::function<void()> fn = [&ex, depth, &count]() { postTree(ex, depth - 1, count); };
        ex.Post(fn);
    }
}

} // namespace

TEST(QueuedAsyncThreadedExecutor, RunAndWaitWaitsForEverythingPostedMeanwhile)
{
    auto ex = CreateQueuedAsyncThreadedExecutor(-1, false);
    ASSERT_TRUE(ex);
    // Compared with the pool's size instead of true, so the test also holds on a machine with a
    // single thread.
    EXPECT_EQ(ex->IsThreaded(), ThreadPoolManagement::ThreadCount() > 1);
    std::atomic<int> count{0};
    std::function<void()> root = [&]() { postTree(*ex, 8, count); };
    ex->RunAndWait(root);
    // Depth 8 gives 1 + 2 + 4 + ... + 256 = 511. A smaller number would mean that the wait ended
    // before tasks posted by other tasks had run.
    EXPECT_EQ(count.load(), (1 << 9) - 1);
    // The executor can be used again.
    count = 0;
    ex->RunAndWait(root);
    EXPECT_EQ(count.load(), (1 << 9) - 1);
}

TEST(QueuedAsyncThreadedExecutor, ExceptionOfAPostedTaskReachesTheWaiterAfterAllWork)
{
    for (bool serial : {false, true}) {
        auto ex = CreateQueuedAsyncThreadedExecutor(-1, serial);
        std::atomic<int> done{0};
        std::function<void()> root = [&]() {
            for (int i = 0; i < 64; ++i) {
                std::function<void()> fn = [&done, i]() {
                    if (i == 5)
                        throw std::runtime_error("task failed");
                    if (i == 9)
                        throw 42; // only the first one kept is rethrown
                    done.fetch_add(1);
                };
                ex->Post(fn);
            }
        };
        // Stays -1 when nothing is thrown, so a lost exception fails the comparison below as well.
        int seen = -1;
        try {
            ex->RunAndWait(root);
        } catch (const std::runtime_error&) {
            seen = done.load();
        } catch (int) {
            // On several threads task 9 may throw before task 5, so either type may arrive.
            seen = done.load();
        }
        // 64 tasks less the two that throw leave 62. Reading the counter inside the handler shows
        // that the rest had finished before the rethrow.
        EXPECT_EQ(seen, 62) << "serial " << serial;

        // Nothing is left over for the next wait.
        std::function<void()> nothing = []() {};
        // An exception still kept from the first wait would come out here, since the function
        // itself throws nothing.
        EXPECT_NO_THROW(ex->RunAndWait(nothing));
    }
}

TEST(QueuedAsyncThreadedExecutor, ExceptionOfTheWaitedFunctionWaitsForItsPostedWork)
{
    auto ex = CreateQueuedAsyncThreadedExecutor(-1, false);
    std::atomic<int> done{0};
    std::function<void()> root = [&]() {
        for (int i = 0; i < 16; ++i) {
            std::function<void()> fn = [&done]() { done.fetch_add(1); };
            ex->Post(fn);
        }
        // Thrown after all 16 posts; the literal is caught as const char*. The wait must still
        // finish the posted tasks, as they refer to locals of this test.
        throw "root failed";
    };
    int seen = -1;
    try {
        ex->RunAndWait(root);
    } catch (const char*) {
        seen = done.load();
    }
    EXPECT_EQ(seen, 16);
}

TEST(QueuedAsyncThreadedExecutor, SerialExecutorsRunEverythingOnTheWaitingThread)
{
    const std::thread::id self = std::this_thread::get_id();
    // Either argument alone makes the executor serial: a first argument of 1, or true as the
    // second.
    for (auto args : {std::make_pair(1, false), std::make_pair(-1, true)}) {
        auto ex = CreateQueuedAsyncThreadedExecutor(args.first, args.second);
        EXPECT_FALSE(ex->IsThreaded());
        std::vector<int> order;
        std::function<void()> root = [&]() {
            for (int i = 0; i < 3; ++i) {
                std::function<void()> fn = [&order, &ex, self, i]() {
                    EXPECT_EQ(std::this_thread::get_id(), self);
                    order.push_back(i);
                    if (i == 0) {
                        std::function<void()> later = [&order]() { order.push_back(10); };
                        // Posted while tasks 1 and 2 are already queued, so 10 comes last: the
                        // queue is first in, first out.
                        ex->Post(later);
                    }
                };
                ex->Post(fn);
            }
            // This is the first entry in the expected order, because Post only queues and the
            // tasks start after root returns.
            order.push_back(-1);
        };
        ex->RunAndWait(root);
        EXPECT_EQ(order, (std::vector<int>{-1, 0, 1, 2, 10}));
    }
}

TEST(ThreadPoolManagement, UsersAreCountedAndNeverBelowZero)
{
    // Other users may be attached already, so the counts are checked relative to this one.
    const int32_t before = ThreadPoolManagement::AttachedUsers();
    EXPECT_EQ(ThreadPoolManagement::AttachToPool(-1), 0);
    EXPECT_EQ(ThreadPoolManagement::AttachToPool(-1), 0);
    EXPECT_EQ(ThreadPoolManagement::AttachedUsers(), before + 2);
    EXPECT_EQ(ThreadPoolManagement::RemoveFromPool(), 0);
    EXPECT_EQ(ThreadPoolManagement::RemoveFromPool(), 0);
    EXPECT_EQ(ThreadPoolManagement::AttachedUsers(), before);
    // The extra removal is tried only with no users left; otherwise it would take away the
    // attachment of somebody else. It answers 1 and leaves the count at zero.
    if (before == 0) {
        EXPECT_EQ(ThreadPoolManagement::RemoveFromPool(), 1);
    }
    EXPECT_EQ(ThreadPoolManagement::AttachedUsers(), before);
}

TEST(ThreadPoolManagement, ThreadCountOfOneMakesExecutorsSerial)
{
    ThreadPoolManagement::SetThreadCount(1);
    EXPECT_EQ(ThreadPoolManagement::ThreadCount(), 1);
    EXPECT_FALSE(CreateQueuedAsyncThreadedExecutor(-1, false)->IsThreaded());
    ThreadPoolManagement::SetThreadCount(3);
    EXPECT_EQ(ThreadPoolManagement::ThreadCount(), 3);
    EXPECT_TRUE(CreateQueuedAsyncThreadedExecutor(-1, false)->IsThreaded());
    ThreadPoolManagement::SetThreadCount(0);
    // No exact number is expected after 0, only at least one thread.
    EXPECT_GE(ThreadPoolManagement::ThreadCount(), 1);
}

TEST(ThreadPoolManagement, ASerialScopeMakesTheExecutorsOfItsThreadSerialOnly)
{
    // With 3 threads an executor would be threaded on any machine, so a serial one below is due to
    // the scope alone.
    ThreadPoolManagement::SetThreadCount(3);
    {
        const SerialOnThisThread serial;
        EXPECT_FALSE(CreateQueuedAsyncThreadedExecutor(-1, false)->IsThreaded());
        {
            const SerialOnThisThread off(false); // nested: still serial
            EXPECT_FALSE(CreateQueuedAsyncThreadedExecutor(-1, false)->IsThreaded());
        }
        EXPECT_TRUE(SerialOnThisThread::IsOn());
        bool otherThreaded = false;
        // The flag needs no atomic, since join orders the write before the read. The new thread is
        // outside the serial scope, which holds for its own thread only.
        std::thread([&] { otherThreaded = CreateQueuedAsyncThreadedExecutor(-1, false)->IsThreaded(); }).join();
        EXPECT_TRUE(otherThreaded);
    }
    EXPECT_FALSE(SerialOnThisThread::IsOn());
    EXPECT_TRUE(CreateQueuedAsyncThreadedExecutor(-1, false)->IsThreaded());
    ThreadPoolManagement::SetThreadCount(0);
}

namespace {

// Answers or throws as its constructor was told, and notes the run and its thread first, so that a
// throwing run is counted too. The thread id is a plain field, to be read only after the run has
// ended.
class TestExecutor : public MORV::ExecutorBase {
public:
    enum Kind { kAnswer, kThrowString, kThrowBadAlloc };
    TestExecutor(int32_t answer, Kind kind = kAnswer) : mAnswer(answer), mKind(kind) {}
    int32_t Execute() override
    {
        mRuns.fetch_add(1);
        mThread = std::this_thread::get_id();
        if (mKind == kThrowString)
            throw "broken";
        if (mKind == kThrowBadAlloc)
            throw std::bad_alloc();
        return mAnswer;
    }
    int32_t mAnswer;
    Kind mKind;
    std::atomic<int> mRuns{0};
    std::thread::id mThread;
};

class TestProgress : public MORV::IProgressStatusSuite {
public:
    explicit TestProgress(bool cancel) : mCancel(cancel) {}
    void SetProgress(double fraction) override
    {
        double cur = mLast.load();
        // Raises mLast to the largest fraction seen. A failed exchange reloads cur, so the loop
        // ends once another thread has stored as much: 0.5 after 0.75 changes nothing.
        while (fraction > cur && !mLast.compare_exchange_weak(cur, fraction)) {
        }
    }
    bool IsCancelled() override { return mCancel; }
    bool mCancel;
    std::atomic<double> mLast{0.0};
};

} // namespace

TEST(RunExecutor, AnswerCombinesTheExecutorsAnswers)
{
    struct Case {
        std::vector<int32_t> answers;
        int32_t expected;
    };
    // The first answer other than 0 wins, in list order, except that 12 goes before the others:
    // {0, 3, 5} gives 3, but {3, 12, 0} gives 12.
    const Case cases[] = {
        {{}, 0},
        {{0, 0, 0}, 0},
        {{0, 3, 5}, 3},
        {{5, 0, 3}, 5},
        {{3, 12, 0}, 12},
        {{12, 1}, 12},
    };
    for (bool threaded : {true, false}) {
        for (const Case& c : cases) {
            std::vector<std::shared_ptr<MORV::ExecutorBase>> executors;
            // Plain pointers for reading the counters; the shared pointers in executors keep the
            // objects alive.
            std::vector<TestExecutor*> raw;
            for (int32_t a : c.answers) {
                auto e = std::make_shared<TestExecutor>(a);
                raw.push_back(e.get());
                executors.push_back(e);
            }
            MORV::RunExecutor run(executors, threaded);
            EXPECT_EQ(run.Run(nullptr), c.expected);
            // An answer other than 0 does not stop the remaining executors: each has run exactly
            // once.
            for (TestExecutor* e : raw)
                EXPECT_EQ(e->mRuns.load(), 1);
        }
    }
}

TEST(RunExecutor, ExceptionsBecomeAnswersAndEveryExecutorStillRuns)
{
    auto a = std::make_shared<TestExecutor>(0, TestExecutor::kThrowBadAlloc);
    auto b = std::make_shared<TestExecutor>(0, TestExecutor::kThrowString);
    auto c = std::make_shared<TestExecutor>(0);
    std::vector<std::shared_ptr<MORV::ExecutorBase>> executors{a, b, c};
    MORV::RunExecutor run(executors, true);
    // The bad_alloc becomes 13 and the thrown string 1; 13 wins because its executor is first in
    // the list.
    EXPECT_EQ(run.Run(nullptr), 13);
    EXPECT_EQ(c->mRuns.load(), 1);

    std::vector<std::shared_ptr<MORV::ExecutorBase>> second{c, b};
    MORV::RunExecutor run2(second, true);
    // The 0 of the first executor is passed over, which shows the thrown string's own answer.
    EXPECT_EQ(run2.Run(nullptr), 1);
}

TEST(RunExecutor, UnthreadedRunStaysOnTheCallingThreadAndProgressIsReported)
{
    auto a = std::make_shared<TestExecutor>(0);
    auto b = std::make_shared<TestExecutor>(0);
    a->SetItems(3);
    EXPECT_EQ(a->GetItems(), 3);
    std::vector<std::shared_ptr<MORV::ExecutorBase>> executors{a, b};
    TestProgress progress(false);
    MORV::RunExecutor run(executors, false);
    EXPECT_EQ(run.Run(&progress), 0);
    EXPECT_EQ(a->mThread, std::this_thread::get_id());
    EXPECT_EQ(b->mThread, std::this_thread::get_id());
    // Since mLast keeps the maximum, this shows that 1.0 was reported and nothing above it.
    EXPECT_EQ(progress.mLast.load(), 1.0);
}

TEST(RunExecutor, CancelledSuiteRunsNothingAndAnswersStopped)
{
    auto a = std::make_shared<TestExecutor>(0);
    std::vector<std::shared_ptr<MORV::ExecutorBase>> executors{a};
    TestProgress progress(true);
    MORV::RunExecutor run(executors, true);
    // The suite is cancelled from the start, so the answer is 12 and Execute is not called at all.
    EXPECT_EQ(run.Run(&progress), 12);
    EXPECT_EQ(a->mRuns.load(), 0);
}

TEST(ExecutorBase, DoAbortSetsTheFlag)
{
    TestExecutor e(0);
    EXPECT_FALSE(e.Aborted());
    e.DoAbort();
    EXPECT_TRUE(e.Aborted());
}
