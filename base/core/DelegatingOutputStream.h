#pragma once
// DelegatingOutputStream: passes write, flush, sync and close to another output
// stream; everything else is the OutputStream default, so typed values and text
// reach the wrapped stream through write, encoded with this stream's own
// encoding and byte order. A base for streams that intercept some of another
// stream's operations.
//
// Owns a counted reference to the wrapped stream and releases it when destroyed
// without flushing or closing it (the wrapped stream's own destructor decides
// about buffered bytes). Thread rules are those of the wrapped stream.
#include "base/core/OutputStream.h"
#include "base/core/SmartPtr.h"

namespace base::core {

class DelegatingOutputStream : public OutputStream {
public:
    // A null encoding selects UTF-8.
    DelegatingOutputStream(const SmartPtr<OutputStream>& wrapped, const TextEncoding* encoding,
                           EndianMode endianMode);
    ~DelegatingOutputStream() override;

    void write(const void* bytes, uint64_t count) override;
    void flush() override;
    void sync() override;
    void close() override;

private:
    SmartPtr<OutputStream> wrapped;
};

}  // namespace base::core
