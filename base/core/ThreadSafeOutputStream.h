#pragma once
// ThreadSafeOutputStream: lets several threads write to one stream. Every
// operation takes the stream's recursive lock, forwards the same call to the
// wrapped stream and releases the lock (also when the call raises), so the
// bytes of one value, and the text of one println with its line end, never
// interleave with another thread's. There is no way to hold the lock across
// several calls.
//
// The writers that are not overridden here (the 16-bit writers, the float and
// double writers other than writeFloat in the stream's order, writeInt64 in the
// stream's order) run unlocked and end in exactly one overridden, locked call.
//
// With flushOnNewline the wrapped stream is flushed after every println and
// after every print of the code point 10 (the process's standard streams use
// this so that each line leaves at once).
//
// Holds a counted reference to the wrapped stream; the destructor releases it
// without flushing. Any thread may call.
#include "base/core/OutputStream.h"
#include "base/core/RecursiveMutex.h"
#include "base/core/SmartPtr.h"

namespace base::core {

class ThreadSafeOutputStream : public OutputStream {
public:
    // Takes the encoding and byte order of the wrapped stream.
    ThreadSafeOutputStream(const SmartPtr<OutputStream>& wrapped, bool flushOnNewline);
    ~ThreadSafeOutputStream() override;

    EndianMode getEndianMode() const override;
    void writeByte(int value) override;
    void write(const void* bytes, uint64_t count) override;
    const TextEncoding* getEncoding() const override;

    void print(const char* text) override;
    void print(const char* text, const TextEncoding& encoding) override;
    void print(const StringBuilder& text) override;
    void print(const StringBuilder& text, const TextEncoding& encoding) override;
    void print(const String& text) override;
    void print(const String& text, const TextEncoding& encoding) override;
    void print(int codePoint) override;
    void print(int codePoint, const TextEncoding& encoding) override;
    void println() override;
    void println(const char* text) override;
    void println(const char* text, const TextEncoding& encoding) override;
    void println(const StringBuilder& text) override;
    void println(const StringBuilder& text, const TextEncoding& encoding) override;
    void println(const String& text) override;
    void println(const String& text, const TextEncoding& encoding) override;

    void writeString(const String& text) override;
    void writeBool(bool value) override;

    void writeInt32LE(int32_t value) override;
    void writeInt32BE(int32_t value) override;
    void writeInt32(int32_t value) override;
    void writeInt32(int32_t value, EndianMode mode) override;
    void writeInt32Native(int32_t value) override;

    void writeInt64Native(int64_t value) override;
    void writeInt64BE(int64_t value) override;
    void writeInt64LE(int64_t value) override;
    void writeInt64(int64_t value, EndianMode mode) override;
    // The base forms in the stream's order (writeInt64) and with a mode (writeFloat) stay
    // reachable through this class; they end in the locked overrides above.
    using OutputStream::writeInt64;

    void writeFloat(float value) override;
    using OutputStream::writeFloat;

    void flush() override;
    void close() override;

private:
    // Runs call on the wrapped stream under the lock.
    template <typename Call>
    void locked(Call&& call);
    // The same, then flushes the wrapped stream when flushOnNewline is set.
    template <typename Call>
    void lockedLine(Call&& call);

    SmartPtr<OutputStream> wrapped;
    bool flushOnNewline;
    // Recursive: a forwarded call may come back into this stream (an encoding
    // writing through it) on the same thread.
    mutable RecursiveMutex mutex;
};

}  // namespace base::core
