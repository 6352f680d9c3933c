/*
 * bufferStart is the source offset of buffer[0], fill the bytes held and readIndex the next one to
 * hand out; every path that drops the buffer advances bufferStart, so bufferStart + readIndex
 * stays the stream position.
 */
#include "base/core/BufferedInputStream.h"

#include <cstring>

namespace base::core {

BufferedInputStream::BufferedInputStream(const SmartPtr<InputStream>& wrapped, uint64_t capacity)
    : AbstractInputStream(wrapped->getEncoding(), wrapped->getEndianMode()),
      wrapped(wrapped),
      bufferStart(wrapped->hasPosition() ? wrapped->getPosition() : 0),
      buffer(new uint8_t[capacity]),
      capacity(capacity) {}

BufferedInputStream::~BufferedInputStream() = default;

void BufferedInputStream::resetEmptyBuffer() {
    bufferStart += fill;
    readIndex = 0;
    fill = 0;
}

uint64_t BufferedInputStream::read(void* dst, uint64_t count) {
    if (count == 0) {
        return 0;
    }
    if (readIndex != fill) {
        const uint64_t left = fill - readIndex;
        const uint64_t n = count < left ? count : left;
        std::memcpy(dst, buffer.get() + readIndex, n);
        readIndex += n;
        return n;
    }
    resetEmptyBuffer();
    // Large requests skip the buffer: with capacity 4096 and count 10000 the source reads straight
    // into dst, and bufferStart moves by what arrived since the buffer stays empty.
    if (count > capacity) {
        const uint64_t got = wrapped->read(dst, count);
        bufferStart += got;
        return got;
    }
    const uint64_t got = wrapped->read(buffer.get(), capacity);
    // At the end of the source fill stays 0, so the next read asks the source again.
    if (got == 0) {
        return 0;
    }
    fill = got;
    const uint64_t n = count < got ? count : got;
    std::memcpy(dst, buffer.get(), n);
    readIndex = n;
    return n;
}

void BufferedInputStream::skip(uint64_t count) {
    if (readIndex == fill) {
        resetEmptyBuffer();
    }
    const uint64_t left = fill - readIndex;
    if (count <= left) {
        readIndex += count;
        return;
    }
    wrapped->skip(count - left);
    // Skipping 100 with readIndex 10 and fill 40 (30 left) skips 70 at the source and moves
    // bufferStart by 110, the old readIndex plus count.
    bufferStart += count + readIndex;
    readIndex = 0;
    fill = 0;
}

void BufferedInputStream::seek(uint64_t target) {
    // Targets up to bufferStart + fill are served in place; a target at the end leaves readIndex
    // == fill, so the next read refills.
    if (target >= bufferStart && target - bufferStart <= fill) {
        readIndex = target - bufferStart;
        return;
    }
    // The source moves first: if it refuses, the buffer still matches it.
    wrapped->seek(target);
    readIndex = 0;
    fill = 0;
    bufferStart = target;
}

uint64_t BufferedInputStream::available() { return (fill - readIndex) + wrapped->available(); }
bool BufferedInputStream::hasPosition() { return true; }
uint64_t BufferedInputStream::getPosition() { return bufferStart + readIndex; }
bool BufferedInputStream::hasLength() { return wrapped->hasLength(); }
uint64_t BufferedInputStream::getLength() { return wrapped->getLength(); }
bool BufferedInputStream::canSeek() { return wrapped->canSeek(); }
void BufferedInputStream::close() { wrapped->close(); }

}  // namespace base::core
