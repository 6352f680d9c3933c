#pragma once
// VectorOutputStream: appends every byte written to a byte vector owned by the
// caller; holds plug-in state and undo data in memory. One thread at a time.
#include <cstdint>
#include <vector>

#include "base/core/OutputStream.h"

namespace base::core {

class VectorOutputStream : public OutputStream {
public:
    // A null encoding selects UTF-8.
    explicit VectorOutputStream(std::vector<uint8_t>& target, const TextEncoding* encoding = nullptr,
                                EndianMode endianMode = BigEndian);
    ~VectorOutputStream() override;

    void writeByte(int value) override;
    void write(const void* bytes, uint64_t count) override;

private:
    std::vector<uint8_t>* target;
};

}  // namespace base::core
