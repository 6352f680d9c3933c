/*
 * Appends written bytes to a caller's std::string through a stored pointer, so that string must
 * outlive the stream.
 */
#include "base/core/StdStringOutputStream.h"

namespace base::core {

StdStringOutputStream::StdStringOutputStream(std::string& target, const TextEncoding* encoding,
                                             EndianMode endianMode)
    : OutputStream(encoding, endianMode), target(&target) {}

StdStringOutputStream::~StdStringOutputStream() = default;

void StdStringOutputStream::write(const void* bytes, uint64_t count) {
    // Bytes go in raw; a count of 0 appends nothing.
    target->append(static_cast<const char*>(bytes), count);
}

}  // namespace base::core
