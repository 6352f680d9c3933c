/*
 * Wraps an OutputStream so that several threads can write to it. Each override takes the one
 * recursive mutex, forwards the identical call to the wrapped stream, and lets the lock go when
 * the call returns or throws. The two helpers, locked and lockedLine, carry every write;
 * lockedLine also flushes the wrapped stream, still under the lock, when flushOnNewline is set.
 * The two getters take the lock as well, so the wrapped stream is only ever touched while the
 * mutex is held.
 */
#include "base/core/ThreadSafeOutputStream.h"

#include <mutex>

namespace base::core {

// The base is built from the wrapped stream's encoding and byte order, so wrapped must not be
// null; the getters below still ask the wrapped stream on every call.
ThreadSafeOutputStream::ThreadSafeOutputStream(const SmartPtr<OutputStream>& wrapped, bool flushOnNewline)
    : OutputStream(wrapped->getEncoding(), wrapped->getEndianMode()),
      wrapped(wrapped),
      flushOnNewline(flushOnNewline) {}

ThreadSafeOutputStream::~ThreadSafeOutputStream() = default;

template <typename Call>
void ThreadSafeOutputStream::locked(Call&& call) {
    // The guard releases the mutex when call returns or throws, so a failing write never leaves
    // the stream locked for other threads.
    std::lock_guard<RecursiveMutex> guard(mutex);
    call(*wrapped);
}

template <typename Call>
void ThreadSafeOutputStream::lockedLine(Call&& call) {
    std::lock_guard<RecursiveMutex> guard(mutex);
    call(*wrapped);
    // The flush runs before the guard is released, so no other thread's output can land between a
    // line and its flush.
    if (flushOnNewline) {
        wrapped->flush();
    }
}

EndianMode ThreadSafeOutputStream::getEndianMode() const {
    // Locking in a const method works because the mutex is declared mutable.
    std::lock_guard<RecursiveMutex> guard(mutex);
    return wrapped->getEndianMode();
}

const TextEncoding* ThreadSafeOutputStream::getEncoding() const {
    std::lock_guard<RecursiveMutex> guard(mutex);
    return wrapped->getEncoding();
}

void ThreadSafeOutputStream::writeByte(int value) {
    locked([&](OutputStream& s) { s.writeByte(value); });
}

void ThreadSafeOutputStream::write(const void* bytes, uint64_t count) {
    locked([&](OutputStream& s) { s.write(bytes, count); });
}

void ThreadSafeOutputStream::print(const char* text) {
    locked([&](OutputStream& s) { s.print(text); });
}

void ThreadSafeOutputStream::print(const char* text, const TextEncoding& enc) {
    locked([&](OutputStream& s) { s.print(text, enc); });
}

void ThreadSafeOutputStream::print(const StringBuilder& text) {
    locked([&](OutputStream& s) { s.print(text); });
}

void ThreadSafeOutputStream::print(const StringBuilder& text, const TextEncoding& enc) {
    locked([&](OutputStream& s) { s.print(text, enc); });
}

void ThreadSafeOutputStream::print(const String& text) {
    locked([&](OutputStream& s) { s.print(text); });
}

void ThreadSafeOutputStream::print(const String& text, const TextEncoding& enc) {
    locked([&](OutputStream& s) { s.print(text, enc); });
}

// A line feed printed on its own ends a line like println does.
void ThreadSafeOutputStream::print(int codePoint) {
    // 10 is compared as a code point, so print(10) flushes like println when flushOnNewline is
    // set, while print(13) goes through locked and never flushes.
    if (codePoint == 10) {
        lockedLine([&](OutputStream& s) { s.print(codePoint); });
    } else {
        locked([&](OutputStream& s) { s.print(codePoint); });
    }
}

void ThreadSafeOutputStream::print(int codePoint, const TextEncoding& enc) {
    // Same rule as the form above, for the overload with an explicit encoding.
    if (codePoint == 10) {
        lockedLine([&](OutputStream& s) { s.print(codePoint, enc); });
    } else {
        locked([&](OutputStream& s) { s.print(codePoint, enc); });
    }
}

void ThreadSafeOutputStream::println() {
    lockedLine([&](OutputStream& s) { s.println(); });
}

void ThreadSafeOutputStream::println(const char* text) {
    lockedLine([&](OutputStream& s) { s.println(text); });
}

void ThreadSafeOutputStream::println(const char* text, const TextEncoding& enc) {
    lockedLine([&](OutputStream& s) { s.println(text, enc); });
}

void ThreadSafeOutputStream::println(const StringBuilder& text) {
    lockedLine([&](OutputStream& s) { s.println(text); });
}

void ThreadSafeOutputStream::println(const StringBuilder& text, const TextEncoding& enc) {
    lockedLine([&](OutputStream& s) { s.println(text, enc); });
}

void ThreadSafeOutputStream::println(const String& text) {
    lockedLine([&](OutputStream& s) { s.println(text); });
}

void ThreadSafeOutputStream::println(const String& text, const TextEncoding& enc) {
    lockedLine([&](OutputStream& s) { s.println(text, enc); });
}

void ThreadSafeOutputStream::writeString(const String& text) {
    locked([&](OutputStream& s) { s.writeString(text); });
}

void ThreadSafeOutputStream::writeBool(bool value) {
    locked([&](OutputStream& s) { s.writeBool(value); });
}

void ThreadSafeOutputStream::writeInt32LE(int32_t value) {
    locked([&](OutputStream& s) { s.writeInt32LE(value); });
}

void ThreadSafeOutputStream::writeInt32BE(int32_t value) {
    locked([&](OutputStream& s) { s.writeInt32BE(value); });
}

void ThreadSafeOutputStream::writeInt32(int32_t value) {
    locked([&](OutputStream& s) { s.writeInt32(value); });
}

void ThreadSafeOutputStream::writeInt32(int32_t value, EndianMode mode) {
    locked([&](OutputStream& s) { s.writeInt32(value, mode); });
}

void ThreadSafeOutputStream::writeInt32Native(int32_t value) {
    locked([&](OutputStream& s) { s.writeInt32Native(value); });
}

void ThreadSafeOutputStream::writeInt64Native(int64_t value) {
    locked([&](OutputStream& s) { s.writeInt64Native(value); });
}

void ThreadSafeOutputStream::writeInt64BE(int64_t value) {
    locked([&](OutputStream& s) { s.writeInt64BE(value); });
}

void ThreadSafeOutputStream::writeInt64LE(int64_t value) {
    locked([&](OutputStream& s) { s.writeInt64LE(value); });
}

void ThreadSafeOutputStream::writeInt64(int64_t value, EndianMode mode) {
    locked([&](OutputStream& s) { s.writeInt64(value, mode); });
}

void ThreadSafeOutputStream::writeFloat(float value) {
    locked([&](OutputStream& s) { s.writeFloat(value); });
}

void ThreadSafeOutputStream::flush() {
    // Uses locked, not lockedLine: the flush is the call itself, so a second flush would add
    // nothing.
    locked([&](OutputStream& s) { s.flush(); });
}

void ThreadSafeOutputStream::close() {
    // Because close runs under the lock, it cannot cut into another thread's write or line.
    locked([&](OutputStream& s) { s.close(); });
}

}  // namespace base::core
