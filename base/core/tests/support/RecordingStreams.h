#pragma once
// Test doubles for the stream tests: a sink that records every call it gets, and
// sources that hand out their bytes in small pieces and record what they were
// asked for.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "base/core/Exception.h"
#include "base/core/InputStream.h"
#include "base/core/OutputStream.h"

namespace zelvor_test {

using Bytes = std::vector<uint8_t>;

// Records each write as one entry, plus flush/sync/close counts. Can be told to
// fail its next writes.
class RecordingOutputStream : public base::core::OutputStream {
public:
    explicit RecordingOutputStream(base::core::EndianMode mode = base::core::BigEndian,
                                   const base::core::TextEncoding* encoding = nullptr)
        : OutputStream(encoding, mode) {}

    void write(const void* bytes, uint64_t count) override {
        if (failWrites) {
            throw base::core::IOException(base::core::String("sink failed"));
        }
        const uint8_t* p = static_cast<const uint8_t*>(bytes);
        writes.emplace_back(p, p + count);
        calls += 'w';
    }
    void flush() override {
        ++flushes;
        calls += 'f';
    }
    void sync() override {
        ++syncs;
        calls += 's';
    }
    void close() override {
        ++closes;
        calls += 'c';
    }

    Bytes all() const {
        Bytes out;
        for (const Bytes& w : writes) {
            out.insert(out.end(), w.begin(), w.end());
        }
        return out;
    }
    std::vector<uint64_t> writeSizes() const {
        std::vector<uint64_t> sizes;
        for (const Bytes& w : writes) {
            sizes.push_back(w.size());
        }
        return sizes;
    }

    std::vector<Bytes> writes;
    // Every call in order: 'w' write, 'f' flush, 's' sync, 'c' close.
    std::string calls;
    int flushes = 0;
    int syncs = 0;
    int closes = 0;
    bool failWrites = false;
};

// A source over a byte vector that gives at most maxPerRead bytes per read and
// records the size of every request. It tells neither position nor length.
class TricklingInputStream : public base::core::AbstractInputStream {
public:
    TricklingInputStream(Bytes data, uint64_t maxPerRead, base::core::EndianMode mode = base::core::BigEndian)
        : AbstractInputStream(nullptr, mode), data(std::move(data)), maxPerRead(maxPerRead) {}

    uint64_t read(void* buffer, uint64_t count) override {
        requests.push_back(count);
        uint64_t n = data.size() - position;
        if (n > count) n = count;
        if (n > maxPerRead) n = maxPerRead;
        std::memcpy(buffer, data.data() + position, n);
        position += n;
        return n;
    }
    uint64_t largestRequest() const {
        uint64_t largest = 0;
        for (uint64_t r : requests) largest = r > largest ? r : largest;
        return largest;
    }

    Bytes data;
    uint64_t maxPerRead;
    uint64_t position = 0;
    std::vector<uint64_t> requests;
};

inline Bytes bytesOf(const std::string& text) { return Bytes(text.begin(), text.end()); }

}  // namespace zelvor_test
