#pragma once
// FileInputStream: reads an existing file on disk with random access
// (position, length, seek, skip). The file is opened by the constructor and
// stays open until close() or destruction; a closed stream stays closed.
// There is no read buffer: each read is one system call (put a
// BufferedInputStream in front for small reads). Big-endian.
//
// Other processes may read, write and delete the file while it is open.
//
// Ownership: reference counted; the stream owns its file handle.
// Threads: one thread at a time.
#include <cstdint>

#include "base/core/InputStream.h"
#include "base/core/String.h"
#include "base/core/platform/FileSystemCalls.h"

namespace base::core {

class FileInputStream : public AbstractInputStream {
public:
    // Opens native for reading; IOException when that fails.
    FileInputStream(const String& native, const TextEncoding* encoding);
    ~FileInputStream() override;

    uint64_t read(void* buffer, uint64_t count) override;
    // Moves the position; skipping past the end is allowed.
    void skip(uint64_t count) override;
    bool hasPosition() override { return true; }
    uint64_t getPosition() override;
    bool hasLength() override { return true; }
    uint64_t getLength() override;
    bool canSeek() override { return true; }
    void seek(uint64_t position) override;
    // Never throws: a failure to close is logged.
    void close() override;

private:
    void open();
    void checkOpen() const;

    String mPath;
    FileSystemCalls::FileHandle mHandle = FileSystemCalls::kNoFile;
};

}  // namespace base::core
