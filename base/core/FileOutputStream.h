#pragma once
// FileOutputStream: writes a file on disk, created when missing and either
// emptied or appended to. Every writer of the system's own files goes through
// create(), which puts a BufferedOutputStream in front of it; the file stream
// itself holds no buffer and does no copying.
//
// Appending is done by the system (every write lands at the end of the file
// at that moment), so several processes may append records to one file
// without overwriting each other's. Other processes may read and write the
// file while it is open.
//
// Ownership: reference counted; the stream owns its file handle and closes it
// when it is closed or destroyed. Threads: one thread at a time (put a
// ThreadSafeOutputStream in front to share it).
#include <cstdint>

#include "base/core/EndianMode.h"
#include "base/core/OutputStream.h"
#include "base/core/SmartPtr.h"
#include "base/core/String.h"
#include "base/core/platform/FileSystemCalls.h"

namespace base::core {

class FileOutputStream : public OutputStream {
public:
    // Opens native (appending or emptying it) and returns a buffered stream of
    // bufferSize bytes over it, or the file stream itself when bufferSize is 0.
    static SmartPtr<OutputStream> create(const String& native, bool append, const TextEncoding* encoding,
                                         uint64_t bufferSize, EndianMode endianMode);
    // The same over a file that is already open for writing: the stream takes handle over and
    // closes it; native is the path its messages name.
    static SmartPtr<OutputStream> createOver(FileSystemCalls::FileHandle handle, const String& native,
                                             const TextEncoding* encoding, uint64_t bufferSize,
                                             EndianMode endianMode);

    // Not yet open; create() opens it.
    FileOutputStream(const String& native, const TextEncoding* encoding, EndianMode endianMode);
    ~FileOutputStream() override;

    void open(bool append);
    bool isOpen() const { return mHandle != FileSystemCalls::kNoFile; }

    void writeByte(int value) override;
    void write(const void* bytes, uint64_t count) override;
    // Only checks that the stream is open: there is no buffer here.
    void flush() override;
    // Pushes the written bytes through to the disk.
    void sync() override;
    void close() override;

private:
    void checkOpen() const;

    String mPath;
    FileSystemCalls::FileHandle mHandle = FileSystemCalls::kNoFile;
};

}  // namespace base::core
