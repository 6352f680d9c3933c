#pragma once

// Element counts read from the host protocol's streams.
//
// A count comes from another process and may be corrupt. Readers never reserve room for a count
// they have read: they append elements as those are actually read, so a count far beyond the
// bytes that follow ends in the stream's EOSException instead of a huge allocation. A negative
// count is refused here with an IOException naming what was counted, except where the format
// itself says that such a count means "no elements" (those readers loop while i < count).
//
// Threads: plain functions over the caller's stream; the stream belongs to the calling thread.

#include <cstdint>

#include "base/core/Exception.h"
#include "base/core/InputStream.h"
#include "base/core/StringBuilder.h"

namespace protocol_wire {

[[noreturn]] inline void throwNegativeCount(const char* what, int32_t count)
{
    base::core::StringBuilder message;
    message << "Invalid " << what << " count " << count;
    throw base::core::IOException(message.toString());
}

// An int32 count in the stream's byte order; negative counts throw IOException.
inline int32_t readCount32(base::core::InputStream& in, const char* what)
{
    int32_t count = in.readInt32();
    if (count < 0)
        throwNegativeCount(what, count);
    return count;
}

// An int16 count in the stream's byte order; negative counts throw IOException.
inline int32_t readCount16(base::core::InputStream& in, const char* what)
{
    int32_t count = in.readInt16();
    if (count < 0)
        throwNegativeCount(what, count);
    return count;
}

}  // namespace protocol_wire
