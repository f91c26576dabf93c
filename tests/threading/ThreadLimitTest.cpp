// A process that may start no more threads (a process limit, as `prlimit --nproc` sets, or
// an address-space limit) still gets its work done: the pool is made no larger than the
// threads that can be started, down to running everything on the waiting thread, and the
// host is never ended. Run in a child process that gives up root (root ignores the process
// limit) and may then start no thread at all.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <functional>
#include <memory>
#include <vector>

#include "MORVThreading/ExecutorBase.h"
#include "MORVThreading/QueuedAsyncThreadedExecutor.h"
#include "MORVThreading/RunExecutor.h"
#include "MORVThreading/ThreadPoolManagement.h"

using MORVThreading::ThreadPoolManagement;

namespace {

const uid_t kNobody = 65534;

// No further thread may be started by this process: as root, the process first becomes
// "nobody" (root ignores the limit); the limit of 1 is already met by the process itself.
bool ForbidNewThreads()
{
    const rlimit one{1, 1};
    if (setrlimit(RLIMIT_NPROC, &one) != 0)
        return false;
    if (geteuid() == 0 && (setgid(kNobody) != 0 || setuid(kNobody) != 0))
        return false;
    return true;
}

class Counting : public MORV::ExecutorBase {
public:
    explicit Counting(std::atomic<int>& count) : mCount(count) {}
    int32_t Execute() override
    {
        mCount.fetch_add(1);
        return 0;
    }

private:
    std::atomic<int>& mCount;
};

// The pool's work under the limit; exits 0 when all of it was done, 1 when some was not
// (an ended process dies by a signal instead).
[[noreturn]] void WorkWithoutNewThreads()
{
    if (!ForbidNewThreads())
        std::_Exit(3);
    ThreadPoolManagement::SetThreadCount(8);
    ThreadPoolManagement::AttachToPool(-1);
    std::atomic<int> posted{0};
    auto executor = MORVThreading::CreateQueuedAsyncThreadedExecutor(-1, false);
    std::function<void()> root = [&] {
        for (int i = 0; i < 64; ++i) {
            std::function<void()> fn = [&posted] { posted.fetch_add(1); };
            executor->Post(fn);
        }
    };
    executor->RunAndWait(root);

    std::atomic<int> executed{0};
    std::vector<std::shared_ptr<MORV::ExecutorBase>> executors;
    for (int i = 0; i < 6; ++i)
        executors.push_back(std::make_shared<Counting>(executed));
    MORV::RunExecutor run(executors, true);
    const int32_t answer = run.Run(nullptr);
    std::_Exit(posted.load() == 64 && executed.load() == 6 && answer == 0 ? 0 : 1);
}

} // namespace

TEST(ThreadLimit, WorkIsDoneWhenNoThreadCanBeStarted)
{
    // The child is started afresh, so no pool thread exists in it before the limit is set.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(WorkWithoutNewThreads(), testing::ExitedWithCode(0), "");
}
