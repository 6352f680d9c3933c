/*
 * Implements an IBStream over a C runtime FILE, with an atomic reference count that starts at 1
 * and a process-wide live counter raised in the constructor and lowered in the destructor.
 * openForReading makes the FILE from a descriptor the base library opens, and the constructor
 * takes ownership of it. read and write loop over fread and fwrite until the whole count has
 * moved, and seek and tell work on 64-bit offsets. close shuts the file early so that a failure
 * can be thrown to the caller, and after that every I/O method answers kResultFalse. The last
 * release closes a file that is still open and deletes the object.
 */
#include "vst3/FileStreamWithCloseMethod.h"

#include <sys/types.h>

#include <cerrno>

#include "base/core/Exception.h"
#include "base/core/platform/FileSystemCalls.h"
#include "base/core/StringBuilder.h"
#include "vst3/Vst3CallBoundary.h"

using namespace Steinberg;

// Raised in every constructor and lowered in the destructor, so it returns to its earlier value
// only when each stream made since then has been deleted through its last release.
std::atomic<int32_t> FileStreamWithCloseMethod::sLive{0};

FileStreamWithCloseMethod::FileStreamWithCloseMethod(FILE* file, const base::core::String& path)
    : mFile(file), mPath(path)
{
    sLive.fetch_add(1);
}

FILE* FileStreamWithCloseMethod::openForReading(const base::core::String& path, int& error)
{
    using base::core::FileSystemCalls;
    // The base library's opener already refuses what is no regular file without waiting.
    FileSystemCalls::FileHandle handle = FileSystemCalls::kNoFile;
    // A nonzero answer is either a system error number or kNotARegularFile. It is passed on
    // unchanged so that openErrorText can tell the two apart.
    error = FileSystemCalls::openForReading(path, handle);
    if (error != 0)
        return nullptr;
    // fdopen wraps the descriptor so the stdio calls below can use it. On success the FILE owns
    // the descriptor, and closing the FILE closes it.
    FILE* file = ::fdopen(static_cast<int>(handle), "rb");
    if (file == nullptr) {
        // errno is saved before the descriptor is closed, so the close cannot overwrite the
        // reason. No FILE took the descriptor over, so it is closed here.
        error = errno;
        FileSystemCalls::close(handle);
    }
    return file;
}

base::core::String FileStreamWithCloseMethod::openErrorText(int error)
{
    // Only kNotARegularFile has a text of its own. Every other value is printed as a number, e.g.
    // an error of 2 gives "errno = 2".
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
    // Only FUnknown and IBStream are answered, both with the same IBStream pointer, and each
    // success adds one reference that the caller must release.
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
    // fetch_add answers the old value, so one is added to report the new count: a count of 1
    // becomes 2, and 2 is returned.
    return mReferences.fetch_add(1) + 1;
}

uint32 PLUGIN_API FileStreamWithCloseMethod::release()
{
    // left is a local copy of the new count, so it can still be returned after delete this. At 0
    // the stream closes any file still open, ignoring fclose's result.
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
    // A closed stream refuses before count is examined, so bytesRead is left untouched as well.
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
    // fread may move fewer bytes than asked, so the loop resumes where it stopped. A zero piece
    // (end of file or an error) ends it with bytesRead holding the bytes moved, e.g. a count of
    // 100 with 60 bytes left in the file gives kResultFalse and 60.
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
        // This is the same loop as in read: a short fwrite is resumed, and a zero one ends with
        // kResultFalse and bytesWritten at the bytes already accepted.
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
    // Only the three IBStream modes pass. The static_assert below lets mode go to fseeko
    // unchanged, because each mode equals its stdio counterpart.
    if (mode != kIBSeekSet && mode != kIBSeekCur && mode != kIBSeekEnd)
        return kInvalidArgument;
    static_assert(SEEK_SET == kIBSeekSet && SEEK_CUR == kIBSeekCur && SEEK_END == kIBSeekEnd);
    if (fseeko(mFile, static_cast<off_t>(position), mode) != 0)
        return kResultFalse;
    // result is the position after the seek, e.g. kIBSeekEnd with 0 on a 500-byte file gives 500.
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
    // mFile is cleared before fclose, so even when fclose fails and close throws, the stream
    // counts as closed and release never closes the handle a second time.
    FILE* file = mFile;
    mFile = nullptr;
    if (std::fclose(file) != 0) {
        const int error = errno;
        base::core::StringBuilder text;
        text << "Could not close " << mPath << ": errno = " << error;
        throw base::core::IOException(text.toString());
    }
}
