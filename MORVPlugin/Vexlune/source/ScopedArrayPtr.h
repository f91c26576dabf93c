// Owns an array allocated with new[] and frees it with delete[] when the
// holder goes, on return and on unwinding alike.
#pragma once

namespace MORV {

template <class T>
class ScopedArrayPtr {
public:
    explicit ScopedArrayPtr(T* pointer = nullptr) : mPointer(pointer) {}
    virtual ~ScopedArrayPtr() { delete[] mPointer; }
    ScopedArrayPtr(const ScopedArrayPtr&) = delete;
    ScopedArrayPtr& operator=(const ScopedArrayPtr&) = delete;

    T* get() const { return mPointer; }

private:
    T* mPointer;
};

} // namespace MORV
