#pragma once
// MemoryInputStream: reads a memory region that the caller owns and keeps alive
// for the stream's whole life. Knows its position and length and can seek, so
// readers can check declared sizes against what is left.
//
// Typically made on the stack for one decoding loop; one thread at a time.
#include <cstdint>

#include "base/core/InputStream.h"

namespace base::core {

class MemoryInputStream : public AbstractInputStream {
public:
    // A null encoding selects UTF-8.
    MemoryInputStream(const void* data, uint64_t length, const TextEncoding* encoding = nullptr,
                      EndianMode endianMode = BigEndian);
    ~MemoryInputStream() override;

    uint64_t read(void* buffer, uint64_t count) override;
    // Beyond the end: IOException, position unchanged.
    void skip(uint64_t count) override;
    bool hasPosition() override;
    uint64_t getPosition() override;
    bool hasLength() override;
    uint64_t getLength() override;
    bool canSeek() override;
    // Up to and including the length; beyond it: IOException.
    void seek(uint64_t position) override;

private:
    const uint8_t* data;
    uint64_t length;
    uint64_t position = 0;
};

}  // namespace base::core
