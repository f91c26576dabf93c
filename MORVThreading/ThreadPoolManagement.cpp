#include "MORVThreading/ThreadPoolManagement.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include <dlfcn.h>
#include <pthread.h>

#include <tbb/global_control.h>
#include <tbb/info.h>
#include <tbb/parallel_for.h>
#include <tbb/partitioner.h>
#include <tbb/task_scheduler_observer.h>

#include "MORVThreading/PoolArena.h"
#include "MORVThreading/TsanAnnotations.h"

namespace MORVThreading {

namespace {

// Pool threads run the runtime's own code unrecorded by the race detector;
// our tasks switch recording back on (see TsanAnnotations.h).
class WorkerObserver : public tbb::task_scheduler_observer {
public:
    explicit WorkerObserver(tbb::task_arena& arena) : tbb::task_scheduler_observer(arena) { observe(true); }
    ~WorkerObserver() override { observe(false); }
    void on_scheduler_entry(bool isWorker) override
    {
        if (isWorker)
            detail::ignoreRuntimeBegin();
    }
    void on_scheduler_exit(bool isWorker) override
    {
        if (isWorker)
            detail::ignoreRuntimeEnd();
    }
};

// An arena with its observer; the observer goes first.
struct ArenaHolder {
    explicit ArenaHolder(int threads) : arena(threads)
    {
        arena.initialize();
#if defined(__SANITIZE_THREAD__)
        observer.reset(new WorkerObserver(arena));
#endif
    }
    tbb::task_arena arena;
    std::unique_ptr<WorkerObserver> observer;
};

struct PoolState {
    std::mutex mutex;
    int32_t users = 0;
    int32_t requested = 0; // 0: not set, use the environment or the CPU count
    std::shared_ptr<tbb::task_arena> arena;
};

// Never destroyed: executors and detectors released by static destructors of
// a host still find it.
PoolState& state()
{
    static PoolState* s = new PoolState;
    return *s;
}

int32_t environmentThreadCount()
{
    const char* text = std::getenv("VEXLUNE_THREADS");
    if (!text || !*text)
        return 0;
    char* end = nullptr;
    long v = std::strtol(text, &end, 10);
    if (*end != '\0' || v < 1 || v > 4096)
        return 0;
    return static_cast<int32_t>(v);
}

int32_t wantedThreadCount(const PoolState& s)
{
    if (s.requested > 0)
        return s.requested;
    if (int32_t env = environmentThreadCount())
        return env;
    int32_t n = tbb::info::default_concurrency();
    return n < 1 ? 1 : n;
}

// The pool runtime's worker threads outlive our arena: they sleep in the
// runtime's code until the process ends. When a host unloads the module and
// nothing else holds the runtime, unloading it with us would leave those
// threads running unmapped code, so the first arena pins it in memory.
void keepRuntimeLoaded()
{
    static const bool pinned = [] {
        Dl_info info;
        const void* inRuntime = reinterpret_cast<const void*>(&tbb::detail::r1::max_concurrency);
        if (dladdr(inRuntime, &info) == 0 || info.dli_fname == nullptr)
            return false;
        return dlopen(info.dli_fname, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE) != nullptr;
    }();
    (void)pinned;
}

// Threads that wait until every one of them has started, as the pool's workers coexist.
struct StartGate {
    std::mutex mutex;
    std::condition_variable opened;
    bool open = false;
};

void* WaitAtGate(void* argument)
{
    StartGate* gate = static_cast<StartGate*>(argument);
    std::unique_lock<std::mutex> lock(gate->mutex);
    gate->opened.wait(lock, [gate] { return gate->open; });
    return nullptr;
}

// How many of the wanted workers can be started now, each with the pool's stack size. The
// pool runtime starts its workers from its own threads, where a failed start throws out of a
// worker and ends the process; a pool no larger than the threads the process may start (down
// to one: everything runs on the waiting threads) never meets that. A process limit or an
// address-space limit set later is not seen.
int32_t StartableWorkers(int32_t wanted)
{
    pthread_attr_t attributes;
    if (wanted <= 0 || pthread_attr_init(&attributes) != 0)
        return 0;
    const size_t stack = tbb::global_control::active_value(tbb::global_control::thread_stack_size);
    if (stack > 0)
        pthread_attr_setstacksize(&attributes, stack);
    StartGate gate;
    std::vector<pthread_t> started;
    started.reserve(static_cast<size_t>(wanted));
    for (int32_t i = 0; i < wanted; ++i) {
        pthread_t thread;
        if (pthread_create(&thread, &attributes, &WaitAtGate, &gate) != 0)
            break;
        started.push_back(thread);
    }
    pthread_attr_destroy(&attributes);
    {
        std::lock_guard<std::mutex> lock(gate.mutex);
        gate.open = true;
    }
    gate.opened.notify_all();
    for (pthread_t thread : started)
        pthread_join(thread, nullptr);
    return static_cast<int32_t>(started.size());
}

// Makes the runtime start every worker of the arena now, while the threads
// StartableWorkers counted can still be had: each of the arena's slots gets a
// piece of work that waits until every slot has one (or a few seconds have
// passed). Returns the slots that took part. Started workers stay with the
// process, so the runtime has no thread left to start later, when a limit
// set in the meantime would make the start fail and end the process.
int32_t StartEveryWorker(tbb::task_arena& arena, int32_t threads)
{
    if (threads <= 1)
        return threads;
    std::unique_ptr<std::atomic<bool>[]> took(new std::atomic<bool>[static_cast<size_t>(threads)]);
    for (int32_t i = 0; i < threads; ++i)
        took[i].store(false);
    std::atomic<int32_t> arrived{0};
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    arena.execute([&] {
        tbb::parallel_for(
            0, threads,
            [&](int32_t) {
                const int slot = tbb::this_task_arena::current_thread_index();
                if (slot >= 0 && slot < threads && !took[slot].exchange(true))
                    arrived.fetch_add(1);
                while (arrived.load() < threads && std::chrono::steady_clock::now() < deadline)
                    std::this_thread::yield();
            },
            tbb::static_partitioner());
    });
    return arrived.load();
}

} // namespace

std::shared_ptr<tbb::task_arena> CurrentPoolArena()
{
    PoolState& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    if (!s.arena) {
        keepRuntimeLoaded();
        const int32_t wanted = wantedThreadCount(s);
        // Where a limit keeps the process from starting every wanted worker,
        // the pool takes half of what it can start and leaves the rest to
        // the host's own threads.
        const int32_t canStart = StartableWorkers(wanted - 1);
        const int32_t startable = 1 + (canStart < wanted - 1 ? canStart / 2 : canStart);
        auto holder = std::make_shared<ArenaHolder>(startable);
        // The arena keeps to the threads that did start: with fewer, the
        // runtime would try again to start the others later.
        const int32_t started = StartEveryWorker(holder->arena, startable);
        if (started < startable)
            holder = std::make_shared<ArenaHolder>(started < 1 ? 1 : started);
        s.arena = std::shared_ptr<tbb::task_arena>(holder, &holder->arena);
    }
    return s.arena;
}

int32_t ThreadPoolManagement::AttachToPool(int32_t)
{
    PoolState& s = state();
    {
        std::lock_guard<std::mutex> lock(s.mutex);
        ++s.users;
    }
    CurrentPoolArena();
    return 0;
}

int32_t ThreadPoolManagement::RemoveFromPool()
{
    PoolState& s = state();
    std::shared_ptr<tbb::task_arena> dropped;
    {
        std::lock_guard<std::mutex> lock(s.mutex);
        if (s.users <= 0)
            return 1;
        if (--s.users == 0)
            dropped = std::move(s.arena);
    }
    // The last reference may be held by executors still at work; the arena
    // goes when they are done.
    return 0;
}

int32_t ThreadPoolManagement::AttachedUsers()
{
    PoolState& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    return s.users;
}

void ThreadPoolManagement::SetThreadCount(int32_t n)
{
    PoolState& s = state();
    std::shared_ptr<tbb::task_arena> dropped;
    std::lock_guard<std::mutex> lock(s.mutex);
    s.requested = n > 0 ? n : 0;
    if (s.arena && s.arena->max_concurrency() != wantedThreadCount(s))
        dropped = std::move(s.arena);
}

namespace {
thread_local bool tSerial = false;
}

SerialOnThisThread::SerialOnThisThread(bool on) : mPrevious(tSerial)
{
    tSerial = tSerial || on;
}

SerialOnThisThread::~SerialOnThisThread()
{
    tSerial = mPrevious;
}

bool SerialOnThisThread::IsOn()
{
    return tSerial;
}

int32_t ThreadPoolManagement::ThreadCount()
{
    PoolState& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    if (s.arena)
        return s.arena->max_concurrency();
    return wantedThreadCount(s);
}

} // namespace MORVThreading
