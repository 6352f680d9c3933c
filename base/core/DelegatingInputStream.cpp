/*
 * Forwards each byte-level operation unchanged to the wrapped stream, so results, exceptions and
 * position all come from it. Only the encoding and byte order given to the constructor belong to
 * this object; they go to AbstractInputStream, whose typed and text readers then read through
 * these forwarded calls.
 */
#include "base/core/DelegatingInputStream.h"

namespace base::core {

// The wrapped stream's own encoding and byte order are never consulted; only the ones passed here
// govern how its bytes are interpreted.
DelegatingInputStream::DelegatingInputStream(const SmartPtr<InputStream>& wrapped,
                                             const TextEncoding* encoding, EndianMode endianMode)
    : AbstractInputStream(encoding, endianMode), wrapped(wrapped) {}

DelegatingInputStream::~DelegatingInputStream() = default;

int DelegatingInputStream::readByte() { return wrapped->readByte(); }
uint64_t DelegatingInputStream::read(void* buffer, uint64_t count) { return wrapped->read(buffer, count); }
void DelegatingInputStream::skip(uint64_t count) { wrapped->skip(count); }
uint64_t DelegatingInputStream::available() { return wrapped->available(); }
bool DelegatingInputStream::hasPosition() { return wrapped->hasPosition(); }
uint64_t DelegatingInputStream::getPosition() { return wrapped->getPosition(); }
bool DelegatingInputStream::hasLength() { return wrapped->hasLength(); }
uint64_t DelegatingInputStream::getLength() { return wrapped->getLength(); }
bool DelegatingInputStream::canSeek() { return wrapped->canSeek(); }
void DelegatingInputStream::seek(uint64_t position) { wrapped->seek(position); }
// The close reaches the shared wrapped object, so every other holder of that reference sees it
// closed too.
void DelegatingInputStream::close() { wrapped->close(); }

}  // namespace base::core
