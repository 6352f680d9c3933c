/*
 * Implements the file stream on FileSystemCalls: the constructor opens the path, each operation
 * first checks that a handle is held, and every call that returns a nonzero error becomes an
 * IOException with a fixed text. close() puts kNoFile back into the handle before releasing it,
 * and that is the state checkOpen rejects afterwards.
 */
#include "base/core/FileInputStream.h"

#include <limits>

#include "base/core/EndianMode.h"
#include "base/core/Exception.h"
#include "base/core/Log.h"
#include "base/core/StringBuilder.h"

namespace base::core {

namespace {

using Calls = FileSystemCalls;

[[noreturn]] void throwIO(const char* message) { throw IOException(String(message)); }

// Positions are unsigned here and signed in the system; larger ones cannot exist.
bool fitsOffset(uint64_t value) { return value <= static_cast<uint64_t>(std::numeric_limits<int64_t>::max()); }

}  // namespace

// The byte order is fixed to BigEndian here; only the encoding comes from the caller.
FileInputStream::FileInputStream(const String& native, const TextEncoding* encoding)
    : AbstractInputStream(encoding, BigEndian), mPath(native) {
    open();
}

FileInputStream::~FileInputStream() { close(); }

void FileInputStream::open() {
    // openForReading fills mHandle; a nonzero return is the error code turned into text for the
    // message.
    if (int error = Calls::openForReading(mPath, mHandle)) {
        StringBuilder message("Could not open file for random access: ");
        message << mPath << ": " << Calls::errorText(error);
        throw IOException(message.toString());
    }
}

void FileInputStream::checkOpen() const {
    if (mHandle == Calls::kNoFile) throwIO("File is not open");
}

uint64_t FileInputStream::read(void* buffer, uint64_t count) {
    // A zero count returns before checkOpen, so it succeeds even on a closed stream; otherwise got
    // may be fewer than count.
    if (count == 0) return 0;
    checkOpen();
    uint64_t got = 0;
    if (Calls::read(mHandle, buffer, count, got) != 0) throwIO("ReadFile() failed");
    return got;
}

void FileInputStream::skip(uint64_t count) {
    checkOpen();
    // Unlike read, the zero check comes after checkOpen, so skip(0) on a closed stream throws.
    if (count == 0) return;
    uint64_t position = 0;
    // A count such as 2^63 has no signed offset form and is rejected before any system call.
    if (!fitsOffset(count) ||
        Calls::seek(mHandle, static_cast<int64_t>(count), Calls::SeekOrigin::Current, position) != 0) {
        throwIO("Error skipping bytes in file");
    }
}

uint64_t FileInputStream::getPosition() {
    checkOpen();
    uint64_t position = 0;
    // A relative seek by 0 leaves the position where it is and reports it.
    if (Calls::seek(mHandle, 0, Calls::SeekOrigin::Current, position) != 0) {
        throwIO("Could not get current file position");
    }
    return position;
}

uint64_t FileInputStream::getLength() {
    checkOpen();
    uint64_t length = 0;
    if (Calls::size(mHandle, length) != 0) throwIO("Could not get length of file");
    return length;
}

void FileInputStream::seek(uint64_t position) {
    checkOpen();
    uint64_t reached = 0;
    if (!fitsOffset(position) ||
        Calls::seek(mHandle, static_cast<int64_t>(position), Calls::SeekOrigin::Begin, reached) != 0) {
        throwIO("Error seeking to position in file");
    }
}

void FileInputStream::close() {
    // An already closed stream returns at once, so the destructor's call after an explicit close
    // does nothing.
    if (mHandle == Calls::kNoFile) return;
    const Calls::FileHandle handle = mHandle;
    // Cleared before the close call, so even a failed close leaves the stream closed and is never
    // retried.
    mHandle = Calls::kNoFile;
    if (int error = Calls::close(handle)) {
        // close() is called from the destructor: nothing may leave it.
        try {
            StringBuilder message("FileInputStream::close(): ");
            message << Calls::errorText(error);
            logError(message.toString());
        } catch (...) {
        }
    }
}

}  // namespace base::core
