#pragma once
// BufferedInputStream: a read buffer in front of another input stream, so that
// the many small reads of the typed readers cost few reads of a pipe, socket or
// file. A request larger than the buffer goes straight from the source into the
// caller's memory. Seeking back within the bytes still in the buffer costs no
// source call.
//
// The stream's position is bufferStart + readIndex; bufferStart starts at the
// source's position when the source knows it, else at 0.
//
// Owns its buffer and holds a counted reference to the source, released (not
// closed) when destroyed. Same encoding and byte order as the source. One thread
// at a time.
#include <cstdint>
#include <memory>

#include "base/core/InputStream.h"
#include "base/core/SmartPtr.h"

namespace base::core {

class BufferedInputStream : public AbstractInputStream {
public:
    BufferedInputStream(const SmartPtr<InputStream>& wrapped, uint64_t capacity);
    ~BufferedInputStream() override;

    // Serves from the buffer when it holds unread bytes (never more than that,
    // never a source read); otherwise one source read.
    uint64_t read(void* buffer, uint64_t count) override;
    void skip(uint64_t count) override;
    uint64_t available() override;
    bool hasPosition() override;
    uint64_t getPosition() override;
    bool hasLength() override;
    uint64_t getLength() override;
    bool canSeek() override;
    void seek(uint64_t position) override;
    void close() override;

private:
    // Drops the consumed buffer contents and moves bufferStart past them.
    void resetEmptyBuffer();

    SmartPtr<InputStream> wrapped;
    uint64_t bufferStart;
    std::unique_ptr<uint8_t[]> buffer;
    uint64_t capacity;
    uint64_t readIndex = 0;
    uint64_t fill = 0;
};

}  // namespace base::core
