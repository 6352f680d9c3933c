#pragma once

// Test helpers for wire forms: little-endian streams over byte vectors (the byte order of the
// host protocol's pipes), hex texts of byte runs, and a stream that records where each bool was
// written so a test can corrupt exactly those bytes.

#include <cstdint>
#include <string>
#include <vector>

#include "base/core/String.h"
#include "base/core/VectorInputStream.h"
#include "base/core/VectorOutputStream.h"

namespace wire_test {

using Bytes = std::vector<uint8_t>;

// A little-endian output stream that appends to `bytes` and notes the offset of every bool.
class RecordingOutputStream : public base::core::VectorOutputStream
{
public:
    explicit RecordingOutputStream(Bytes& bytes)
        : VectorOutputStream(bytes, nullptr, base::core::LittleEndian), mBytes(bytes)
    {
    }

    void writeBool(bool value) override
    {
        boolOffsets.push_back(mBytes.size());
        VectorOutputStream::writeBool(value);
    }

    std::vector<size_t> boolOffsets;

private:
    Bytes& mBytes;
};

// A little-endian input stream over `bytes` that tells how many bytes are left.
class LittleEndianInput : public base::core::VectorInputStream
{
public:
    explicit LittleEndianInput(const Bytes& bytes)
        : VectorInputStream(bytes, nullptr, base::core::LittleEndian), mSize(bytes.size())
    {
    }

    uint64_t read(void* buffer, uint64_t count) override
    {
        uint64_t n = VectorInputStream::read(buffer, count);
        mConsumed += n;
        return n;
    }

    bool atEnd() const { return mConsumed == mSize; }
    uint64_t consumed() const { return mConsumed; }

private:
    uint64_t mSize;
    uint64_t mConsumed = 0;
};

// "0E 00 00 00" style text of a byte run, for readable failure messages.
inline std::string hex(const Bytes& bytes)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string text;
    for (size_t i = 0; i < bytes.size(); ++i) {
        if (i)
            text += ' ';
        text += digits[bytes[i] >> 4];
        text += digits[bytes[i] & 15];
    }
    return text;
}

inline Bytes concat(std::initializer_list<Bytes> parts)
{
    Bytes all;
    for (const Bytes& part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

inline Bytes int32LE(int32_t value)
{
    uint32_t v = static_cast<uint32_t>(value);
    return {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
}

inline std::string utf8(const base::core::String& text)
{
    return text.toUtf8();
}

}  // namespace wire_test
