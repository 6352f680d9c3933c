/*
 * Hands out a caller-owned byte run in pieces of at most mChunk bytes, advancing mPosition, so
 * that readers see short reads as they would from a pipe.
 */
#include "support/PipeLikeInputStream.h"

#include <algorithm>
#include <cstring>

namespace fuzz {

PipeLikeInputStream::PipeLikeInputStream(const uint8_t* data, size_t size,
                                         base::core::EndianMode mode, size_t chunk)
    : AbstractInputStream(nullptr, mode), mData(data), mSize(size), mChunk(std::max<size_t>(chunk, 1))
{
}

uint64_t PipeLikeInputStream::read(void* buffer, uint64_t count)
{
    // With chunk 3 and 5 bytes left, a read of 10 returns 3, then 2, then 0 at the end.
    uint64_t n = std::min<uint64_t>({count, mChunk, mSize - mPosition});
    if (n != 0)
        std::memcpy(buffer, mData + mPosition, n);
    mPosition += n;
    return n;
}

}  // namespace fuzz
