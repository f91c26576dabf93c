#pragma once

#include <cstdint>

namespace MORV {

// The clock: CLOCK_MONOTONIC in nanoseconds, so the frequency is 1,000,000,000. A constant, so
// that conversions are right from the first load-time initialiser on.
constexpr uint32_t kPerformanceFrequency = 1000000000u;
int64_t GetPerformanceCounter();
uint32_t GetPerformanceFrequency();
// ticks / frequency x 1e9 and ns / 1e9 x frequency, in double precision.
int64_t TicksToNanoseconds(int64_t ticks);
int64_t NanosecondsToTicks(int64_t nanoseconds);

// gettid() and getpid().
uint32_t GetCurrentThreadID();
uint32_t GetCurrentProcessID();

// The number of CPUs in the process's affinity set (sched_getaffinity);
// the configured processors when that fails. 0 is logged and answered.
int32_t GetCPUCount();

} // namespace MORV
