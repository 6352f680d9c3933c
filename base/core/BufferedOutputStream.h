#pragma once
// BufferedOutputStream: collects small writes in a buffer in front of another
// output stream, so that a device (file, pipe, socket, standard stream) sees few
// large writes. The wrapped stream receives either whole buffers or the caller's
// own memory: a large write is never copied through the buffer.
//
// write(n) with free = capacity - used:
//   n < free          copy into the buffer
//   used = 0          pass all n bytes on directly
//   otherwise         top the buffer up, pass the full buffer on, then buffer
//                     the rest when it is shorter than a buffer, else pass it on
// totalWritten counts the bytes of every write that did not raise.
//
// The destructor neither writes nor flushes: bytes still buffered are dropped,
// so owners call flush or close before letting the stream go. Holds a counted
// reference to the wrapped stream. No lock: one thread at a time (put a
// ThreadSafeOutputStream in front for more).
#include <cstdint>
#include <memory>

#include "base/core/OutputStream.h"
#include "base/core/SmartPtr.h"

namespace base::core {

class BufferedOutputStream : public OutputStream {
public:
    // Takes the encoding and byte order of the wrapped stream.
    BufferedOutputStream(const SmartPtr<OutputStream>& wrapped, uint32_t capacity);
    ~BufferedOutputStream() override;

    void write(const void* bytes, uint64_t count) override;
    // Passes the buffered bytes on, then flushes the wrapped stream.
    void flush() override;
    // Passes the buffered bytes on, then syncs the wrapped stream.
    void sync() override;
    // Passes the buffered bytes on, flushes the wrapped stream, then closes it.
    void close() override;

    // Bytes accepted by write since construction, buffered or passed on. Owners
    // derive file offsets from it.
    uint64_t getTotalWritten() const { return totalWritten; }

private:
    void drainBuffer();

    SmartPtr<OutputStream> wrapped;
    std::unique_ptr<uint8_t[]> buffer;
    uint32_t used = 0;
    uint32_t capacity;
    uint64_t totalWritten = 0;
};

}  // namespace base::core
