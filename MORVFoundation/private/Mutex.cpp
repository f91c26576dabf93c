/*
 * Forwards to a heap-allocated std::recursive_mutex; ScopedLock pairs the lock taken in its
 * constructor with the unlock in its destructor, so nested guards on one thread must all end
 * before another thread gets in.
 */
#include "MORVFoundation/private/Mutex.h"

namespace MORV {

Mutex::Mutex() : mSection(new std::recursive_mutex) {}

Mutex::~Mutex()
{
    delete mSection;
    mSection = nullptr;
}

void Mutex::Lock()
{
    if (mSection != nullptr)
        mSection->lock();
}

void Mutex::Unlock()
{
    if (mSection != nullptr)
        mSection->unlock();
}

ScopedLock::ScopedLock(Mutex& mutex) : mMutex(&mutex)
{
    mMutex->Lock();
}

ScopedLock::ScopedLock(Mutex* mutex) : mMutex(mutex)
{
    if (mMutex != nullptr)
        mMutex->Lock();
}

ScopedLock::~ScopedLock()
{
    if (mMutex != nullptr)
        mMutex->Unlock();
}

} // namespace MORV
