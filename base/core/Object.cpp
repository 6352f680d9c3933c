#include "base/core/Object.h"

#include <typeinfo>

#include "base/core/Debug.h"
#include "base/core/SizeClassPools.h"
#include "base/core/String.h"
#include "base/core/StringBuilder.h"
#include "base/core/platform/DebugPlatform.h"

namespace base::core {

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

SizeClassPools& Object::classPools()
{
    // Made on first use (a static initialiser elsewhere may already create objects) and
    // never destroyed: threads that outlive static destruction may still release objects.
    static SizeClassPools* const pools = new SizeClassPools();
    return *pools;
}

void* Object::operator new(std::size_t size) { return classPools().allocate(size); }

void Object::operator delete(void* pointer, std::size_t size) noexcept
{
    classPools().deallocate(pointer, size);
}

}  // namespace base::core
