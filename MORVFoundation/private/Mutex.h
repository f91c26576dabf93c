#pragma once

#include <mutex>

namespace MORV {

// The foundation's lock: recursive (a thread may take it again while it
// holds it). After destruction it holds nothing and a guard on it does nothing.
class Mutex {
public:
    Mutex();
    ~Mutex();
    Mutex(const Mutex&) = delete;
    Mutex& operator=(const Mutex&) = delete;

    void Lock();
    void Unlock();

private:
    std::recursive_mutex* mSection;
};

// Scope guard over a Mutex; a null mutex, or one without a lock, is skipped.
class ScopedLock {
public:
    explicit ScopedLock(Mutex& mutex);
    explicit ScopedLock(Mutex* mutex);
    ~ScopedLock();
    ScopedLock(const ScopedLock&) = delete;
    ScopedLock& operator=(const ScopedLock&) = delete;

private:
    Mutex* mMutex;
};

} // namespace MORV
