#pragma once
// StdInputStream: the process's standard input as an input stream. A read
// blocks until the requested bytes have arrived or the input ends; it returns
// what came, 0 at the end of input, and raises IOException "Error reading from
// stream" when the system fails before any byte came.
//
// The standard input belongs to the process and is never closed here. No lock:
// one reading thread at a time.
#include "base/core/InputStream.h"

namespace base::core {

class StdInputStream : public AbstractInputStream {
public:
    // A null encoding selects UTF-8.
    explicit StdInputStream(const TextEncoding* encoding = nullptr, EndianMode endianMode = BigEndian);
    ~StdInputStream() override;

    uint64_t read(void* buffer, uint64_t count) override;
};

}  // namespace base::core
