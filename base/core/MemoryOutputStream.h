#pragma once
// MemoryOutputStream: writes into a fixed-size buffer that the caller owns.
// Used on the stack by the string conversions, which size the buffer for the
// worst case and read getPosition() afterwards as the number of bytes produced.
// A write that would pass the end raises IOException and stores nothing.
//
// One thread at a time.
#include <cstdint>

#include "base/core/OutputStream.h"

namespace base::core {

class MemoryOutputStream : public OutputStream {
public:
    // A null encoding selects UTF-8.
    MemoryOutputStream(void* buffer, uint64_t capacity, const TextEncoding* encoding = nullptr,
                       EndianMode endianMode = BigEndian);
    ~MemoryOutputStream() override;

    void writeByte(int value) override;
    void write(const void* bytes, uint64_t count) override;

    // Bytes written so far (the index of the next byte).
    uint64_t getPosition() const { return position; }

private:
    uint8_t* buffer;
    uint64_t capacity;
    uint64_t position = 0;
};

}  // namespace base::core
