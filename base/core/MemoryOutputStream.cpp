/*
 * Writes into a caller-owned buffer at a cursor that counts the bytes stored. Both writers check
 * the room left before storing anything, so a failing write leaves the buffer and the cursor
 * unchanged.
 */
#include "base/core/MemoryOutputStream.h"

#include <cstring>

#include "base/core/Exception.h"

namespace base::core {

namespace {
[[noreturn]] void endOfArea() { throw IOException(String("End of valid memory area reached")); }
}  // namespace

MemoryOutputStream::MemoryOutputStream(void* buffer, uint64_t capacity, const TextEncoding* encoding,
                                       EndianMode endianMode)
    : OutputStream(encoding, endianMode), buffer(static_cast<uint8_t*>(buffer)), capacity(capacity) {}

MemoryOutputStream::~MemoryOutputStream() = default;

void MemoryOutputStream::writeByte(int value) {
    if (position == capacity) {
        endOfArea();
    }
    buffer[position++] = static_cast<uint8_t>(value);
}

void MemoryOutputStream::write(const void* bytes, uint64_t count) {
    // Comparing count with the room left, rather than position plus count with capacity, keeps a
    // huge count from wrapping past the check.
    if (count > capacity - position) {
        endOfArea();
    }
    if (count > 0) {
        std::memcpy(buffer + position, bytes, count);
        position += count;
    }
}

}  // namespace base::core
