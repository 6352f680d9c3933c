#pragma once

// base::core::Object: the heavy root of the system's long-lived heap objects (messages,
// streams, threads, plug-in instances, hosts).
//
// Objects are created with a reference count of 0 and owned by nobody until the first SmartPtr
// takes a reference. When the last reference goes, the releasing thread asks
// shouldDeleteWhenUnreferenced(); when it answers true, onUnreferenced() runs, which by default
// deletes the object. Subclasses override the first to keep an object alive without references
// (its owner deletes it later) and the second to finish work before deletion (a thread joins).
//
// Object's destructor writes OBJECT_WAS_DELETED_MASK into the count, so a later release of the
// same memory is recognised as a release of a dead (or junk) object and reported as a failed
// assertion; the decrement still happens. Objects on the stack or inside other objects are never
// counted to 0 and die with their scope; their destructors write the mark too.
//
// Storage of every Object subclass made with new goes through Object's class operator new and
// sized operator delete, which use Object's own size-class table (classPools()). The table is
// empty, so malloc and free serve everything; a subclass family can be given pools there at
// start-up, before any of its objects exists.
//
// Threads: counts are changed with sequentially consistent atomic operations from any thread.
// The end-of-life steps run on the thread that dropped the last reference; no lock is held.

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace base::core {

class SizeClassPools;
class String;

// Bits that Object's destructor leaves in the count. A count with any of them set, read as an
// unsigned value (at least 0x01000000), belongs to a destroyed object or to junk memory.
inline constexpr uint32_t OBJECT_WAS_DELETED_MASK = 0xFF000000u;

// The count alone; never used on its own, only as Object's base.
class ObjectBase
{
public:
    // For diagnostics and tests; the value may change at once on other threads.
    int32_t getRefCount() const noexcept { return mRefCount.load(); }

protected:
    ObjectBase() noexcept = default;
    // A copy starts unowned; assignment never copies ownership.
    ObjectBase(const ObjectBase&) noexcept {}
    ObjectBase& operator=(const ObjectBase&) noexcept { return *this; }
    ~ObjectBase() = default;

    mutable std::atomic<int32_t> mRefCount{0};
};

class Object : public ObjectBase
{
public:
    Object() noexcept = default;
    Object(const Object&) noexcept = default;
    Object& operator=(const Object&) noexcept = default;
    virtual ~Object();

    // The dynamic class as "class " plus its qualified name, "@" and the address in upper-case
    // hexadecimal without leading zeros, e.g. "class base::core::Thread@7F12A0C0".
    virtual String toString() const;
    virtual const Object* asObject() const { return this; }
    virtual Object* asObject() { return this; }
    // False keeps the object alive (count 0) after its last reference; its owner deletes it.
    virtual bool shouldDeleteWhenUnreferenced() { return true; }
    // Called on the releasing thread when the last reference went and
    // shouldDeleteWhenUnreferenced() agreed. Deletes the object.
    virtual void onUnreferenced();

    void incrementRefCount() const noexcept { mRefCount.fetch_add(1); }
    // Takes a reference only while another one is held: false once the last reference has gone
    // (the end-of-life steps may be running on another thread, and the object must not be
    // revived), also for the marked count of a destroyed object.
    bool tryIncrementRefCount() const noexcept
    {
        int32_t count = mRefCount.load();
        while (count > 0) {
            if (mRefCount.compare_exchange_weak(count, count + 1))
                return true;
        }
        return false;
    }
    // Returns the new count; at 0 runs the end-of-life steps above.
    int32_t decrementRefCount() const;

    // Throws std::bad_alloc (what(): "bad allocation") when no storage is left.
    static void* operator new(std::size_t size);
    static void operator delete(void* pointer, std::size_t size) noexcept;

    // The table behind operator new and delete; made on first use, never destroyed.
    static SizeClassPools& classPools();
};

} // namespace base::core
