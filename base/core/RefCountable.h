#pragma once

// base::core::RefCountable: the light reference-counted root.
//
// A count and a virtual destructor, nothing else: no dead mark, no checks, no hooks. Text
// buffers, exceptions, input streams and small shared tables derive from it. Objects start
// with a count of 0 and are owned by nobody until the first SmartPtr takes a reference; the
// holder that drops the last reference deletes the object on its own thread.
//
//   SmartPtr<StringBuffer> buffer(new StringBuffer(...));   // count 1
//
// Threads: incrementRefCount and decrementRefCount may be called from any thread (sequentially
// consistent atomic read-modify-write). The destructor runs on the thread that releases last.

#include <atomic>
#include <cstdint>

namespace base::core {

class RefCountable
{
public:
    RefCountable() noexcept = default;
    // A copy is a new object: it starts unowned, whatever the count of the original.
    RefCountable(const RefCountable&) noexcept {}
    // Assignment copies the value, never the ownership.
    RefCountable& operator=(const RefCountable&) noexcept { return *this; }
    virtual ~RefCountable() = default;

    void incrementRefCount() const noexcept { mRefCount.fetch_add(1); }

    // Releases one reference; the last one deletes the object.
    void decrementRefCount() const noexcept
    {
        if (mRefCount.fetch_sub(1) == 1)
            delete this;
    }

    // For diagnostics and tests; the value may change at once on other threads.
    int32_t getRefCount() const noexcept { return mRefCount.load(); }

private:
    mutable std::atomic<int32_t> mRefCount{0};
};

} // namespace base::core
