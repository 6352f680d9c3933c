/*
 * Appends each written byte to the end of a caller-owned vector, so the vector grows with the
 * stream and its earlier contents stay in front.
 */
#include "base/core/VectorOutputStream.h"

namespace base::core {

VectorOutputStream::VectorOutputStream(std::vector<uint8_t>& target, const TextEncoding* encoding,
                                       EndianMode endianMode)
    : OutputStream(encoding, endianMode), target(&target) {}

VectorOutputStream::~VectorOutputStream() = default;

// The cast keeps only the low eight bits of value.
void VectorOutputStream::writeByte(int value) { target->push_back(static_cast<uint8_t>(value)); }

void VectorOutputStream::write(const void* bytes, uint64_t count) {
    const uint8_t* begin = static_cast<const uint8_t*>(bytes);
    target->insert(target->end(), begin, begin + count);
}

}  // namespace base::core
