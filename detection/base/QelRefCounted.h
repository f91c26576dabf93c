// Intrusive reference counting for the engine's shared objects, and the
// pointer that holds them.
#pragma once

#include <atomic>
#include <cstdint>
#include <utility>

namespace DetectionUtils {

// Base of the engine objects shared through intrusive pointers. The count is
// atomic: copies of classifiers made for different detectors share their
// scale domains, and those detectors may run on different threads.
class QelRefCounted {
public:
    QelRefCounted() : mRefCount(0) {}
    QelRefCounted(const QelRefCounted&) : mRefCount(0) {}
    QelRefCounted& operator=(const QelRefCounted&) { return *this; }
    virtual ~QelRefCounted() = default;

    void addRef() const { mRefCount.fetch_add(1, std::memory_order_relaxed); }
    void release() const
    {
        if (mRefCount.fetch_sub(1, std::memory_order_acq_rel) == 1)
            delete this;
    }
    int32_t refCount() const { return mRefCount.load(std::memory_order_relaxed); }

private:
    mutable std::atomic<int32_t> mRefCount;
};

// Intrusive pointer to a QelRefCounted object. Using an empty pointer throws
// the string "Dereferencing NULL".
template <class T>
class QelPtr {
public:
    QelPtr() = default;
    QelPtr(T* p) : mPtr(p) { if (mPtr) mPtr->addRef(); }
    QelPtr(const QelPtr& o) : mPtr(o.mPtr) { if (mPtr) mPtr->addRef(); }
    QelPtr(QelPtr&& o) noexcept : mPtr(o.mPtr) { o.mPtr = nullptr; }
    template <class U>
    QelPtr(const QelPtr<U>& o) : mPtr(o.get()) { if (mPtr) mPtr->addRef(); }
    ~QelPtr() { if (mPtr) mPtr->release(); }

    QelPtr& operator=(QelPtr o) noexcept { std::swap(mPtr, o.mPtr); return *this; }

    T* get() const { return mPtr; }
    T& operator*() const { return *checked(); }
    T* operator->() const { return checked(); }
    explicit operator bool() const { return mPtr != nullptr; }
    void reset() { QelPtr().swap(*this); }
    void swap(QelPtr& o) noexcept { std::swap(mPtr, o.mPtr); }

private:
    T* checked() const
    {
        if (!mPtr)
            throw "Dereferencing NULL";
        return mPtr;
    }

    T* mPtr = nullptr;
};

template <class T, class U>
bool operator==(const QelPtr<T>& a, const QelPtr<U>& b) { return a.get() == b.get(); }
template <class T, class U>
bool operator!=(const QelPtr<T>& a, const QelPtr<U>& b) { return a.get() != b.get(); }

} // namespace DetectionUtils
