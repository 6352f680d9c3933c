/*
 * Opens a file for writing by path or adopts a handle that is already open, and may put a
 * BufferedOutputStream in front of it. All writing and syncing goes to FileSystemCalls through
 * mHandle, which is kNoFile whenever the stream is closed. Each write, flush and sync first checks
 * that the handle is set. close clears mHandle before the system close, so a failed close still
 * leaves the stream closed and the destructor does not close it again.
 */
#include "base/core/FileOutputStream.h"

#include "base/core/BufferedOutputStream.h"
#include "base/core/Exception.h"
#include "base/core/StringBuilder.h"

namespace base::core {

namespace {

using Calls = FileSystemCalls;

// fixed + "\"" + path + "\"" + tail + the system's text
[[noreturn]] void throwForPath(const char* fixed, const String& path, const char* tail, int error) {
    // For example: Could not open file "a.txt" for writing: followed by the system's text for
    // error.
    StringBuilder message(fixed);
    message << "\"" << path << "\"" << tail << Calls::errorText(error);
    throw IOException(message.toString());
}

}  // namespace

SmartPtr<OutputStream> FileOutputStream::create(const String& native, bool append, const TextEncoding* encoding,
                                                uint64_t bufferSize, EndianMode endianMode) {
    SmartPtr<FileOutputStream> file(new FileOutputStream(native, encoding, endianMode));
    file->open(append);
    // A zero bufferSize returns the unbuffered file stream; any other size wraps it in a
    // BufferedOutputStream of that many bytes.
    if (bufferSize == 0) return SmartPtr<OutputStream>(file.get());
    return SmartPtr<OutputStream>(
        new BufferedOutputStream(SmartPtr<OutputStream>(file.get()), static_cast<uint32_t>(bufferSize)));
}

SmartPtr<OutputStream> FileOutputStream::createOver(FileSystemCalls::FileHandle handle, const String& native,
                                                    const TextEncoding* encoding, uint64_t bufferSize,
                                                    EndianMode endianMode) {
    SmartPtr<FileOutputStream> file(new FileOutputStream(native, encoding, endianMode));
    // There is no open call here, so isOpen is true exactly when handle is not kNoFile.
    file->mHandle = handle;
    if (bufferSize == 0) return SmartPtr<OutputStream>(file.get());
    return SmartPtr<OutputStream>(
        new BufferedOutputStream(SmartPtr<OutputStream>(file.get()), static_cast<uint32_t>(bufferSize)));
}

FileOutputStream::FileOutputStream(const String& native, const TextEncoding* encoding, EndianMode endianMode)
    : OutputStream(encoding, endianMode), mPath(native) {}

FileOutputStream::~FileOutputStream() {
    if (!isOpen()) return;
    try {
        close();
    } catch (const IOException&) {
        // Nothing can be reported from a destructor; the handle is gone either way.
    }
}

void FileOutputStream::open(bool append) {
    // openForWriting answers 0 on success and fills mHandle; any other value is the error code
    // that goes into the message.
    if (int error = Calls::openForWriting(mPath, append, mHandle)) {
        throwForPath("Could not open file ", mPath, " for writing: ", error);
    }
}

void FileOutputStream::checkOpen() const {
    if (!isOpen()) throw IOException(String("File output is no longer open"));
}

void FileOutputStream::writeByte(int value) {
    const uint8_t byte = static_cast<uint8_t>(value);
    write(&byte, 1);
}

void FileOutputStream::write(const void* bytes, uint64_t count) {
    checkOpen();
    const auto* next = static_cast<const uint8_t*>(bytes);
    uint64_t remaining = count;
    // The system may take fewer bytes than asked, so the loop advances by written until all count
    // bytes are out; for example, 10 bytes taken as 6 and then 4 ends after two calls.
    while (remaining > 0) {
        uint64_t written = 0;
        if (int error = Calls::write(mHandle, next, remaining, written)) {
            throwForPath("Error writing to file ", mPath, ": ", error);
        }
        next += written;
        remaining -= written;
    }
}

void FileOutputStream::flush() { checkOpen(); }

void FileOutputStream::sync() {
    checkOpen();
    if (int error = Calls::sync(mHandle)) {
        StringBuilder message("Error flushing file output: ");
        message << Calls::errorText(error);
        throw IOException(message.toString());
    }
}

void FileOutputStream::close() {
    if (!isOpen()) return;
    // The handle is copied and cleared first, so even a close that fails leaves isOpen false, and
    // a second close returns at once.
    const Calls::FileHandle handle = mHandle;
    mHandle = Calls::kNoFile;
    if (int error = Calls::close(handle)) {
        StringBuilder message("Error closing file: ");
        message << Calls::errorText(error);
        throw IOException(message.toString());
    }
}

}  // namespace base::core
