#pragma once
// DelegatingInputStream: passes the byte operations (readByte, read, skip,
// available, position, length, seek, close) to another input stream, while the
// typed and text readers run here on this stream's own encoding and byte order.
// A base for streams that want to change how another stream's bytes are
// interpreted or to intercept some of its operations.
//
// Holds a counted reference to the wrapped stream and releases it when
// destroyed (without closing it). One thread at a time, like its source.
#include "base/core/InputStream.h"
#include "base/core/SmartPtr.h"

namespace base::core {

class DelegatingInputStream : public AbstractInputStream {
public:
    // A null encoding selects UTF-8.
    DelegatingInputStream(const SmartPtr<InputStream>& wrapped, const TextEncoding* encoding,
                          EndianMode endianMode);
    ~DelegatingInputStream() override;

    int readByte() override;
    uint64_t read(void* buffer, uint64_t count) override;
    void skip(uint64_t count) override;
    uint64_t available() override;
    bool hasPosition() override;
    uint64_t getPosition() override;
    bool hasLength() override;
    uint64_t getLength() override;
    bool canSeek() override;
    void seek(uint64_t position) override;
    void close() override;

private:
    SmartPtr<InputStream> wrapped;
};

}  // namespace base::core
