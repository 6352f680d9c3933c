#pragma once
// StdStringOutputStream: appends every byte written to a std::string owned by
// the caller. Made on the stack to turn text into a UTF-8 byte string or to
// collect written bytes. One thread at a time.
#include <string>

#include "base/core/OutputStream.h"

namespace base::core {

class StdStringOutputStream : public OutputStream {
public:
    // A null encoding selects UTF-8.
    explicit StdStringOutputStream(std::string& target, const TextEncoding* encoding = nullptr,
                                   EndianMode endianMode = BigEndian);
    ~StdStringOutputStream() override;

    void write(const void* bytes, uint64_t count) override;

private:
    std::string* target;
};

}  // namespace base::core
