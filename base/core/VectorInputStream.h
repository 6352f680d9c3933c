#pragma once
// VectorInputStream: reads a byte vector owned by the caller, which must keep it
// alive and unchanged while the stream reads. One thread at a time.
#include <cstdint>
#include <vector>

#include "base/core/InputStream.h"

namespace base::core {

class VectorInputStream : public AbstractInputStream {
public:
    // A null encoding selects UTF-8.
    explicit VectorInputStream(const std::vector<uint8_t>& source, const TextEncoding* encoding = nullptr,
                               EndianMode endianMode = BigEndian);
    // The stream keeps a pointer to the vector: a temporary would be gone
    // before the first read.
    VectorInputStream(std::vector<uint8_t>&&, const TextEncoding* = nullptr, EndianMode = BigEndian) = delete;
    ~VectorInputStream() override;

    uint64_t read(void* buffer, uint64_t count) override;

private:
    const std::vector<uint8_t>* source;
    uint64_t position = 0;
};

}  // namespace base::core
