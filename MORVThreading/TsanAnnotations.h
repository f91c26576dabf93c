// Happens-before annotations for ThreadSanitizer. The pool's own hand-over of
// tasks happens inside the threading runtime, which is not instrumented; these
// mark the edges our code relies on. They compile to nothing otherwise.
#pragma once

#if defined(__SANITIZE_THREAD__)
extern "C" void __tsan_acquire(void* addr);
extern "C" void __tsan_release(void* addr);
#define MORV_TSAN_ACQUIRE(addr) __tsan_acquire(const_cast<void*>(static_cast<const volatile void*>(addr)))
#define MORV_TSAN_RELEASE(addr) __tsan_release(const_cast<void*>(static_cast<const volatile void*>(addr)))
#else
#define MORV_TSAN_ACQUIRE(addr) ((void)0)
#define MORV_TSAN_RELEASE(addr) ((void)0)
#endif
