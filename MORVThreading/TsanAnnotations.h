// ThreadSanitizer support of the threading layer. The pool runtime is not
// instrumented: its hand-over of task objects between threads is invisible to
// the race detector, which would then report the runtime's own task memory.
// So, under the race detector only:
//  - calls into the runtime (RuntimeCall) and the runtime's own work on pool
//    threads are not recorded;
//  - our code called back from the runtime (OwnCode) is recorded again;
//  - the edges our code relies on (a posted function is complete before it
//    runs, all posted work is done when a wait returns) are marked
//    explicitly with MORV_TSAN_RELEASE / MORV_TSAN_ACQUIRE.
// Everything here compiles to nothing in other builds.
#pragma once

#if defined(__SANITIZE_THREAD__)
extern "C" void __tsan_acquire(void* addr);
extern "C" void __tsan_release(void* addr);
extern "C" void __tsan_ignore_thread_begin();
extern "C" void __tsan_ignore_thread_end();
#define MORV_TSAN_ACQUIRE(addr) __tsan_acquire(const_cast<void*>(static_cast<const volatile void*>(addr)))
#define MORV_TSAN_RELEASE(addr) __tsan_release(const_cast<void*>(static_cast<const volatile void*>(addr)))
#else
#define MORV_TSAN_ACQUIRE(addr) ((void)(addr))
#define MORV_TSAN_RELEASE(addr) ((void)(addr))
#endif

namespace MORVThreading {
namespace detail {

#if defined(__SANITIZE_THREAD__)
// Whether the race detector currently ignores this thread's accesses.
inline thread_local bool tRuntimeIgnored = false;

// Ends an ignore still open when the thread exits: a pool thread may leave
// the runtime for good without passing through the observer's exit (when
// the arena went first), and the race detector refuses a thread that
// finishes while it is ignored.
struct IgnoreExitGuard {
    ~IgnoreExitGuard()
    {
        if (tRuntimeIgnored) {
            __tsan_ignore_thread_end();
            tRuntimeIgnored = false;
        }
    }
};

inline void ignoreRuntimeBegin()
{
    if (!tRuntimeIgnored) {
        static thread_local IgnoreExitGuard guard;
        (void)&guard;
        __tsan_ignore_thread_begin();
        tRuntimeIgnored = true;
    }
}

inline void ignoreRuntimeEnd()
{
    if (tRuntimeIgnored) {
        __tsan_ignore_thread_end();
        tRuntimeIgnored = false;
    }
}

// Scope of a call into the pool runtime.
class RuntimeCall {
public:
    RuntimeCall() : mStarted(!tRuntimeIgnored) { ignoreRuntimeBegin(); }
    ~RuntimeCall()
    {
        if (mStarted)
            ignoreRuntimeEnd();
    }
    RuntimeCall(const RuntimeCall&) = delete;
    RuntimeCall& operator=(const RuntimeCall&) = delete;

private:
    bool mStarted;
};

// Scope of our code called from the pool runtime.
class OwnCode {
public:
    OwnCode() : mResumed(tRuntimeIgnored) { ignoreRuntimeEnd(); }
    ~OwnCode()
    {
        if (mResumed)
            ignoreRuntimeBegin();
    }
    OwnCode(const OwnCode&) = delete;
    OwnCode& operator=(const OwnCode&) = delete;

private:
    bool mResumed;
};
#else
inline void ignoreRuntimeBegin() {}
inline void ignoreRuntimeEnd() {}
class RuntimeCall {
public:
    RuntimeCall() {}
};
class OwnCode {
public:
    OwnCode() {}
};
#endif

} // namespace detail
} // namespace MORVThreading
