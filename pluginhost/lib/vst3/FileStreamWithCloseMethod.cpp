#include "vst3/FileStreamWithCloseMethod.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include "base/core/Exception.h"
#include "base/core/FileNameEncoding.h"
#include "base/core/platform/FileSystemCalls.h"
#include "base/core/StringBuilder.h"
#include "vst3/Vst3CallBoundary.h"

using namespace Steinberg;

std::atomic<int32_t> FileStreamWithCloseMethod::sLive{0};

FileStreamWithCloseMethod::FileStreamWithCloseMethod(FILE* file, const base::core::String& path)
    : mFile(file), mPath(path)
{
    sLive.fetch_add(1);
}

FILE* FileStreamWithCloseMethod::openFile(const base::core::String& path, const char* mode, int& error)
{
    using base::core::FileSystemCalls;
    error = 0;
    const std::string access = mode != nullptr ? std::string(mode) : std::string();
    const bool reading = access == "rb" || access == "rbe";
    const bool writing = access == "wb" || access == "wbe";
    const bool writingAndReading = access == "w+b" || access == "w+be";
    if (!reading && !writing && !writingAndReading) {
        error = EINVAL;
        return nullptr;
    }
    if (reading) {
        // The base library's opener already refuses what is no regular file without waiting.
        FileSystemCalls::FileHandle handle = FileSystemCalls::kNoFile;
        error = FileSystemCalls::openForReading(path, handle);
        if (error != 0)
            return nullptr;
        FILE* file = ::fdopen(static_cast<int>(handle), "rb");
        if (file == nullptr) {
            error = errno;
            FileSystemCalls::close(handle);
        }
        return file;
    }
    std::string native;
    if (!base::core::FileNameEncoding::encode(path, native)) {
        error = EINVAL;
        return nullptr;
    }
    // O_NONBLOCK: a FIFO without a reader fails at once (ENXIO) instead of waiting for one; one
    // that opens (it has a reader, or "+" made this stream its own reader) is refused below, as
    // a read back would wait for ever. A device takes what is written (a save to /dev/full
    // learns that the device is full).
    const int flags = (writing ? O_WRONLY : O_RDWR) | O_CREAT | O_TRUNC | O_CLOEXEC | O_NONBLOCK;
    int descriptor = -1;
    do {
        descriptor = ::open(native.c_str(), flags, 0666);
    } while (descriptor < 0 && errno == EINTR);
    if (descriptor < 0) {
        error = errno;
        return nullptr;
    }
    struct stat status {};
    const int statusFlags = ::fcntl(descriptor, F_GETFL);
    if (::fstat(descriptor, &status) != 0 || statusFlags < 0 ||
        ::fcntl(descriptor, F_SETFL, statusFlags & ~O_NONBLOCK) != 0) {
        error = errno;
    } else if (S_ISDIR(status.st_mode)) {
        error = EISDIR;
    } else if (S_ISFIFO(status.st_mode) || S_ISSOCK(status.st_mode)) {
        error = FileSystemCalls::kNotARegularFile;
    }
    FILE* file = error == 0 ? ::fdopen(descriptor, writing ? "wb" : "w+b") : nullptr;
    if (file == nullptr) {
        if (error == 0)
            error = errno;
        ::close(descriptor);
    }
    return file;
}

base::core::String FileStreamWithCloseMethod::openErrorText(int error)
{
    if (base::core::FileSystemCalls::isNotRegularFile(error))
        return base::core::FileSystemCalls::errorText(error);
    base::core::StringBuilder text;
    text << "errno = " << error;
    return text.toString();
}

FileStreamWithCloseMethod::~FileStreamWithCloseMethod()
{
    sLive.fetch_sub(1);
}

tresult PLUGIN_API FileStreamWithCloseMethod::queryInterface(const TUID iid, void** obj)
{
    if (obj == nullptr)
        return kInvalidArgument;
    if (vst3IsIid(iid, FUnknown::iid) || vst3IsIid(iid, IBStream::iid)) {
        addRef();
        *obj = static_cast<IBStream*>(this);
        return kResultOk;
    }
    *obj = nullptr;
    return kNoInterface;
}

uint32 PLUGIN_API FileStreamWithCloseMethod::addRef()
{
    return mReferences.fetch_add(1) + 1;
}

uint32 PLUGIN_API FileStreamWithCloseMethod::release()
{
    const uint32 left = mReferences.fetch_sub(1) - 1;
    if (left == 0) {
        // The last holder may be the plug-in; a close failure here has no one to hear it.
        if (mFile != nullptr)
            std::fclose(mFile);
        mFile = nullptr;
        delete this;
    }
    return left;
}

tresult PLUGIN_API FileStreamWithCloseMethod::read(void* buffer, int32 count, int32* bytesRead)
{
    if (mFile == nullptr)
        return kResultFalse;
    if (count <= 0)
        return kResultOk;
    if (bytesRead != nullptr)
        *bytesRead = 0;  // a caller that did not clear its count never reads a stale one
    if (buffer == nullptr)
        return kInvalidArgument;
    auto* bytes = static_cast<char*>(buffer);
    int32 done = 0;
    while (done < count) {
        const size_t piece = std::fread(bytes + done, 1, static_cast<size_t>(count - done), mFile);
        if (piece == 0)
            return kResultFalse;
        done += static_cast<int32>(piece);
        if (bytesRead != nullptr)
            *bytesRead = done;
    }
    return kResultOk;
}

tresult PLUGIN_API FileStreamWithCloseMethod::write(void* buffer, int32 count, int32* bytesWritten)
{
    if (mFile == nullptr)
        return kResultFalse;
    if (count <= 0)
        return kResultOk;
    if (bytesWritten != nullptr)
        *bytesWritten = 0;
    if (buffer == nullptr)
        return kInvalidArgument;
    const auto* bytes = static_cast<const char*>(buffer);
    int32 done = 0;
    while (done < count) {
        const size_t piece = std::fwrite(bytes + done, 1, static_cast<size_t>(count - done), mFile);
        if (piece == 0)
            return kResultFalse;
        done += static_cast<int32>(piece);
        if (bytesWritten != nullptr)
            *bytesWritten = done;
    }
    return kResultOk;
}

tresult PLUGIN_API FileStreamWithCloseMethod::seek(int64 position, int32 mode, int64* result)
{
    if (mFile == nullptr)
        return kResultFalse;
    if (mode != kIBSeekSet && mode != kIBSeekCur && mode != kIBSeekEnd)
        return kInvalidArgument;
    static_assert(SEEK_SET == kIBSeekSet && SEEK_CUR == kIBSeekCur && SEEK_END == kIBSeekEnd);
    if (fseeko(mFile, static_cast<off_t>(position), mode) != 0)
        return kResultFalse;
    if (result != nullptr)
        *result = static_cast<int64>(ftello(mFile));
    return kResultOk;
}

tresult PLUGIN_API FileStreamWithCloseMethod::tell(int64* position)
{
    if (mFile == nullptr)
        return kResultFalse;
    if (position == nullptr)
        return kInvalidArgument;
    *position = static_cast<int64>(ftello(mFile));
    return kResultOk;
}

void FileStreamWithCloseMethod::close()
{
    if (mFile == nullptr)
        return;
    FILE* file = mFile;
    mFile = nullptr;
    if (std::fclose(file) != 0) {
        const int error = errno;
        base::core::StringBuilder text;
        text << "Could not close " << mPath << ": errno = " << error;
        throw base::core::IOException(text.toString());
    }
}
