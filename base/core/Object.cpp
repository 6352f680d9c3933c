#include "base/core/Object.h"

#include <cstdlib>
#include <new>
#include <typeinfo>

#include "base/core/Debug.h"
#include "base/core/String.h"
#include "base/core/StringBuilder.h"
#include "base/core/platform/DebugPlatform.h"

namespace base::core {

namespace {

// Allocation failures of Object storage carry the system's own text.
class ObjectAllocationFailure : public std::bad_alloc
{
public:
    const char* what() const noexcept override { return "bad allocation"; }
};

}  // namespace

Object::~Object()
{
    // An atomic exchange, not a plain store: the mark must survive the end of the object's
    // lifetime, which allows the compiler to drop ordinary stores made by a destructor.
    mRefCount.exchange(static_cast<int32_t>(OBJECT_WAS_DELETED_MASK));
}

String Object::toString() const
{
    StringBuilder text;
    text.append(platform::readableClassName(typeid(*this)).c_str());
    text.appendChar('@');
    text.appendUInt64(reinterpret_cast<uintptr_t>(this), 16);
    return text.toString();
}

void Object::onUnreferenced() { delete this; }

int32_t Object::decrementRefCount() const
{
    CORE_ASSERT_SITE((static_cast<uint32_t>(mRefCount.load()) & OBJECT_WAS_DELETED_MASK) == 0,
                     "(mRefCount & OBJECT_WAS_DELETED_MASK) == 0",
                     "Trying to call decrementRefCount() on an object which is already deleted (or junk)",
                     "int base::core::Object::decrementRefCount() const", "base/core/Object", 245);
    const int32_t count = mRefCount.fetch_sub(1) - 1;
    if (count == 0) {
        // The count is only the bookkeeping of a mutable object: ending its life is not a
        // change of its observable constness.
        Object* self = const_cast<Object*>(this);
        if (self->shouldDeleteWhenUnreferenced())
            self->onUnreferenced();
    }
    return count;
}

void* Object::operator new(std::size_t size)
{
    // Every allocation is served by the C heap; a pool table for a subclass family can take
    // over here without changing the subclasses.
    void* storage = std::malloc(size == 0 ? 1 : size);
    if (storage == nullptr)
        throw ObjectAllocationFailure();
    return storage;
}

void Object::operator delete(void* pointer, std::size_t) noexcept { std::free(pointer); }

}  // namespace base::core
