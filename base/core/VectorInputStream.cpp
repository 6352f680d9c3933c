/*
 * Copies bytes from a caller-owned vector, starting at a cursor that only moves forward, so
 * successive reads return the vector's bytes in order.
 */
#include "base/core/VectorInputStream.h"

#include <cstring>

namespace base::core {

VectorInputStream::VectorInputStream(const std::vector<uint8_t>& source, const TextEncoding* encoding,
                                     EndianMode endianMode)
    : AbstractInputStream(encoding, endianMode), source(&source) {}

VectorInputStream::~VectorInputStream() = default;

uint64_t VectorInputStream::read(void* buffer, uint64_t count) {
    const uint64_t size = source->size();
    if (position >= size) {
        return 0;
    }
    const uint64_t left = size - position;
    // Clamps the read to what is left: with size 10, position 7 and count 5, n is 3 and position
    // ends at 10.
    const uint64_t n = count < left ? count : left;
    if (n == 0) {
        return 0;  // a read of no bytes may come without memory
    }
    std::memcpy(buffer, source->data() + position, n);
    position += n;
    return n;
}

}  // namespace base::core
