#pragma once

// base::core::StringBuffer: the shared, immutable storage of one String's code units.
//
// The units come from malloc and are followed by one 0 unit. A buffer is never empty: the
// empty text has no buffer (the null String). Only String and StringBuilder make buffers;
// the units never change after creation, so any thread may read them while it holds a
// reference.

#include <cstdint>

#include "base/core/RefCountable.h"

namespace base::core {

class StringBuffer final : public RefCountable
{
public:
    // A new buffer (count 0) holding a copy of length units and a 0 terminator; length > 0.
    static StringBuffer* create(const uint32_t* units, int32_t length);
    ~StringBuffer() override;

    StringBuffer(const StringBuffer&) = delete;
    StringBuffer& operator=(const StringBuffer&) = delete;

    const uint32_t* units() const noexcept { return mUnits; }
    // Units without the terminator.
    int32_t length() const noexcept { return mSize - 1; }

private:
    StringBuffer(uint32_t* units, int32_t size) noexcept : mUnits(units), mSize(size) {}

    uint32_t* mUnits;
    int32_t mSize;  // units including the terminator
};

} // namespace base::core
