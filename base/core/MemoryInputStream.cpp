/*
 * Reads from a caller-owned byte region by copying from a cursor that starts at zero. read and
 * skip only move the cursor forward, and seek can place it anywhere up to and including the
 * length. Because the cursor never passes the length, the subtraction length minus position cannot
 * wrap.
 */
#include "base/core/MemoryInputStream.h"

#include <cstring>

#include "base/core/Exception.h"

namespace base::core {

MemoryInputStream::MemoryInputStream(const void* data, uint64_t length, const TextEncoding* encoding,
                                     EndianMode endianMode)
    : AbstractInputStream(encoding, endianMode), data(static_cast<const uint8_t*>(data)), length(length) {}

MemoryInputStream::~MemoryInputStream() = default;

uint64_t MemoryInputStream::read(void* buffer, uint64_t count) {
    // A request past the end is cut to what is left. With length 10 and position 8, a read of 5
    // copies 2 bytes and returns 2; at the end it returns 0 and copies nothing.
    const uint64_t left = length - position;
    const uint64_t n = count < left ? count : left;
    if (n > 0) {
        std::memcpy(buffer, data + position, n);
        position += n;
    }
    return n;
}

void MemoryInputStream::skip(uint64_t count) {
    if (count > length - position) {
        throw IOException(String("Cannot skip beyond end of memory region"));
    }
    position += count;
}

bool MemoryInputStream::hasPosition() { return true; }
uint64_t MemoryInputStream::getPosition() { return position; }
bool MemoryInputStream::hasLength() { return true; }
uint64_t MemoryInputStream::getLength() { return length; }
bool MemoryInputStream::canSeek() { return true; }

void MemoryInputStream::seek(uint64_t target) {
    if (target > length) {
        throw IOException(String("Cannot seek beyond end of memory region"));
    }
    position = target;
}

}  // namespace base::core
