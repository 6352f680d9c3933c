#pragma once

// base::core::SmartPtr: the owning reference to a reference-counted object.
//
// Works for both counted roots (Object and RefCountable): it only calls the pointee's
// incrementRefCount() and decrementRefCount(). Taking a non-null raw pointer takes a reference;
// copying takes another; destruction, reset and overwriting release one. For an Object the
// release runs Object's end-of-life steps when the count reaches 0.
//
//   SmartPtr<Thread> thread(new WorkerThread());   // count 1
//   SmartPtr<Thread> other = thread;               // count 2
//   thread.reset();                                // count 1
//
// Threads: the counts are atomic, so different SmartPtr objects may share one pointee across
// threads. One SmartPtr object itself is a plain value: writing it from one thread while another
// thread reads or writes it is a data race.

#include <cstddef>
#include <type_traits>
#include <utility>

namespace base::core {

template <class T>
class SmartPtr
{
public:
    SmartPtr() noexcept = default;
    SmartPtr(std::nullptr_t) noexcept {}
    SmartPtr(T* pointer) noexcept : mPointer(pointer) { retain(mPointer); }
    // A counted pointer to pointer only while another reference to it is held; null once its
    // last reference has gone (its end-of-life steps may be running on another thread, and it
    // must not be revived). See Object::tryIncrementRefCount.
    static SmartPtr whileReferenced(T* pointer) noexcept
    {
        SmartPtr result;
        if (pointer != nullptr && pointer->tryIncrementRefCount())
            result.mPointer = pointer;
        return result;
    }
    SmartPtr(const SmartPtr& other) noexcept : mPointer(other.mPointer) { retain(mPointer); }
    SmartPtr(SmartPtr&& other) noexcept : mPointer(std::exchange(other.mPointer, nullptr)) {}

    template <class U, class = std::enable_if_t<std::is_convertible_v<U*, T*>>>
    SmartPtr(const SmartPtr<U>& other) noexcept : mPointer(other.get())
    {
        retain(mPointer);
    }

    template <class U, class = std::enable_if_t<std::is_convertible_v<U*, T*>>>
    SmartPtr(SmartPtr<U>&& other) noexcept : mPointer(other.release())
    {
    }

    ~SmartPtr() { reset(); }

    SmartPtr& operator=(const SmartPtr& other) noexcept { return assign(other.mPointer); }
    SmartPtr& operator=(T* pointer) noexcept { return assign(pointer); }
    SmartPtr& operator=(std::nullptr_t) noexcept
    {
        reset();
        return *this;
    }
    SmartPtr& operator=(SmartPtr&& other) noexcept
    {
        if (this != &other) {
            T* old = std::exchange(mPointer, std::exchange(other.mPointer, nullptr));
            if (old)
                old->decrementRefCount();
        }
        return *this;
    }

    // Releases the pointee (if any) and leaves this pointer null.
    void reset() noexcept
    {
        // Null the field first: the pointee's end of life may look at this pointer again.
        if (T* old = std::exchange(mPointer, nullptr))
            old->decrementRefCount();
    }

    // Gives up ownership without releasing: the caller now holds this reference.
    T* release() noexcept { return std::exchange(mPointer, nullptr); }

    T* get() const noexcept { return mPointer; }
    T* operator->() const noexcept { return mPointer; }
    T& operator*() const noexcept { return *mPointer; }
    bool isNull() const noexcept { return mPointer == nullptr; }
    explicit operator bool() const noexcept { return mPointer != nullptr; }

    template <class U>
    bool operator==(const SmartPtr<U>& other) const noexcept { return mPointer == other.get(); }
    bool operator==(const T* pointer) const noexcept { return mPointer == pointer; }
    bool operator==(std::nullptr_t) const noexcept { return mPointer == nullptr; }

private:
    static void retain(T* pointer) noexcept
    {
        if (pointer)
            pointer->incrementRefCount();
    }

    // The new pointee gains its reference before the old one is released, so assigning an
    // object that only the old pointee keeps alive is safe.
    SmartPtr& assign(T* pointer) noexcept
    {
        if (pointer != mPointer) {
            retain(pointer);
            T* old = std::exchange(mPointer, pointer);
            if (old)
                old->decrementRefCount();
        }
        return *this;
    }

    T* mPointer = nullptr;
};

} // namespace base::core
