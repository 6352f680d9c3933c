#include "base/core/BufferedOutputStream.h"

#include <cstring>

namespace base::core {

BufferedOutputStream::BufferedOutputStream(const SmartPtr<OutputStream>& wrapped, uint32_t capacity)
    : OutputStream(wrapped->getEncoding(), wrapped->getEndianMode()),
      wrapped(wrapped),
      buffer(new uint8_t[capacity]),
      capacity(capacity) {}

BufferedOutputStream::~BufferedOutputStream() = default;

void BufferedOutputStream::write(const void* bytes, uint64_t count) {
    const uint8_t* in = static_cast<const uint8_t*>(bytes);
    const uint32_t free = capacity - used;
    if (count < free) {
        // An empty block may come without memory (the data() of an empty vector is null),
        // and memcpy must not see a null pointer even for no bytes.
        if (count > 0) {
            std::memcpy(buffer.get() + used, in, count);
        }
        used += static_cast<uint32_t>(count);
    } else if (used == 0) {
        wrapped->write(in, count);
    } else {
        // used stays as it was until the full buffer has gone out: when the wrapped write
        // raises, the bytes of the failed call are not kept for a later flush.
        std::memcpy(buffer.get() + used, in, free);
        wrapped->write(buffer.get(), capacity);
        used = 0;
        const uint64_t rest = count - free;
        if (rest > 0 && rest < capacity) {
            std::memcpy(buffer.get(), in + free, rest);
            used = static_cast<uint32_t>(rest);
        } else if (rest > 0) {
            wrapped->write(in + free, rest);
        }
    }
    totalWritten += count;
}

void BufferedOutputStream::drainBuffer() {
    if (used > 0) {
        wrapped->write(buffer.get(), used);
        used = 0;
    }
}

void BufferedOutputStream::flush() {
    drainBuffer();
    wrapped->flush();
}

void BufferedOutputStream::sync() {
    drainBuffer();
    wrapped->sync();
}

// Write, flush, close: a device whose close does not push out what it holds
// (a file's own buffer, a pipe's pending bytes) would otherwise lose them.
void BufferedOutputStream::close() {
    flush();
    wrapped->close();
}

}  // namespace base::core
