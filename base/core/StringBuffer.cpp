/*
 * Copies code units into malloc'd storage ending in a 0 unit and hands that array to a new
 * StringBuffer, whose destructor frees it.
 */
#include "base/core/StringBuffer.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "base/core/BadAllocation.h"

namespace base::core {

StringBuffer* StringBuffer::create(const uint32_t* units, int32_t length)
{
    // Counts the terminator: length 3 gives size 4, which length() reports back as 3.
    const size_t size = static_cast<size_t>(length) + 1;
    auto* copy = static_cast<uint32_t*>(std::malloc(size * sizeof(uint32_t)));
    if (copy == nullptr)
        throw BadAllocation();
    std::memcpy(copy, units, static_cast<size_t>(length) * sizeof(uint32_t));
    copy[length] = 0;
    try {
        return new StringBuffer(copy, static_cast<int32_t>(size));
    } catch (...) {
        // The copy has no owner until the object exists, so it is freed here before rethrowing.
        std::free(copy);
        throw;
    }
}

StringBuffer::~StringBuffer()
{
    std::free(mUnits);
}

} // namespace base::core
