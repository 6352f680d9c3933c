/*
 * Forwards the four primitive output operations to the wrapped stream; the encoding and byte order
 * given to the constructor stay with OutputStream, which encodes typed values before they reach
 * write.
 */
#include "base/core/DelegatingOutputStream.h"

namespace base::core {

DelegatingOutputStream::DelegatingOutputStream(const SmartPtr<OutputStream>& wrapped,
                                               const TextEncoding* encoding, EndianMode endianMode)
    : OutputStream(encoding, endianMode), wrapped(wrapped) {}

DelegatingOutputStream::~DelegatingOutputStream() = default;

void DelegatingOutputStream::write(const void* bytes, uint64_t count) { wrapped->write(bytes, count); }
void DelegatingOutputStream::flush() { wrapped->flush(); }
void DelegatingOutputStream::sync() { wrapped->sync(); }
// Closes the shared wrapped stream itself, not just this wrapper.
void DelegatingOutputStream::close() { wrapped->close(); }

}  // namespace base::core
