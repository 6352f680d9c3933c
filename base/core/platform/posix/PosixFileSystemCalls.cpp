// POSIX backend of FileSystemCalls: open(O_CLOEXEC), read, write, lseek,
// fstat, fdatasync, ftruncate, mkdir, unlink, rmdir, opendir, and for the
// tree walk openat(O_NOFOLLOW | O_DIRECTORY), fstatat(AT_SYMLINK_NOFOLLOW),
// unlinkat and fdopendir on a duplicate of the walk's descriptor.
// There are no share modes here: other processes may always read, write and
// delete a file that is open.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <limits>
#include <string>
#include <thread>

#include "base/core/platform/FileSystemCalls.h"
#include "base/core/FileNameEncoding.h"
#include "base/core/System.h"

namespace base::core {

namespace {

struct InjectedFailure {
    std::atomic<int> remaining{0};
    std::atomic<int> error{0};
};

std::array<InjectedFailure, static_cast<std::size_t>(FileSystemCalls::Call::Count)> injected;
std::atomic<bool> anyInjected{false};

// Returns the injected error number for this use of the call, or 0.
int takeInjected(FileSystemCalls::Call call) {
    if (!anyInjected.load(std::memory_order_acquire)) return 0;
    InjectedFailure& slot = injected[static_cast<std::size_t>(call)];
    int remaining = slot.remaining.load();
    while (remaining > 0) {
        if (slot.remaining.compare_exchange_weak(remaining, remaining - 1)) return slot.error.load();
    }
    return 0;
}

// The bytes of a native path: 0, or the error of a text that names no file
// (a code point 0 would cut the path short, a stray surrogate has no bytes).
int bytesOf(const String& native, std::string& bytes) {
    if (FileNameEncoding::encode(native, bytes)) return 0;
    for (int32_t i = 0; i < native.length(); ++i) {
        if (native.charAt(i) == 0) return EINVAL;
    }
    return EILSEQ;
}

// The bytes of one entry name inside a directory: as bytesOf, and a name that
// would leave the directory ("", ".", "..", anything with '/') is refused.
int nameBytesOf(const String& name, std::string& bytes) {
    if (int error = bytesOf(name, bytes)) return error;
    if (bytes.empty() || bytes == "." || bytes == ".." || bytes.find('/') != std::string::npos) return EINVAL;
    return 0;
}

int fd(FileSystemCalls::FileHandle handle) { return static_cast<int>(handle); }

// One system call returning -1 on failure, retried when a signal interrupted it.
template <typename Function>
long retrying(Function function) {
    long result;
    do {
        result = function();
    } while (result < 0 && errno == EINTR);
    return result;
}

std::atomic<std::int64_t> leaseBreakWaitMilliseconds{FileSystemCalls::kLeaseBreakWaitMilliseconds};

// open(2) of a named file that may be a regular file under another process's lease (Samba's
// oplocks, an NFS server's delegations). With O_NONBLOCK, which keeps a FIFO from stopping the
// open, the kernel answers such an open with EAGAIN instead of waiting for the holder to give
// the lease up; the break itself starts with that first attempt. The open is therefore tried
// again, pausing between tries, until the lease is gone or leaseBreakWaitMilliseconds have passed
// since the first attempt. Only a regular file is waited for: anything else (a FIFO, a device)
// answers at once, whatever it answers.
long openWaitingForLease(const char* path, int flags, mode_t mode) {
    using Clock = std::chrono::steady_clock;
    const Clock::time_point deadline =
        Clock::now() + std::chrono::milliseconds(leaseBreakWaitMilliseconds.load(std::memory_order_relaxed));
    std::chrono::milliseconds pause(1);
    for (;;) {
        const long descriptor = retrying([&] { return static_cast<long>(::open(path, flags, mode)); });
        if (descriptor >= 0 || errno != EAGAIN) return descriptor;
        struct stat info {};
        const int found = (flags & O_NOFOLLOW) != 0 ? ::lstat(path, &info) : ::stat(path, &info);
        const Clock::time_point now = Clock::now();
        if (found != 0 || !S_ISREG(info.st_mode) || now >= deadline) {
            errno = EAGAIN;
            return -1;
        }
        std::this_thread::sleep_for(std::min<Clock::duration>(pause, deadline - now));
        pause = std::min(pause * 2, std::chrono::milliseconds(50));
    }
}

void fillStatus(const struct stat& info, FileSystemCalls::EntryStatus& result) {
    using EntryType = FileSystemCalls::EntryType;
    if (S_ISREG(info.st_mode)) {
        result.type = EntryType::File;
    } else if (S_ISDIR(info.st_mode)) {
        result.type = EntryType::Directory;
    } else if (S_ISLNK(info.st_mode)) {
        result.type = EntryType::SymbolicLink;
    } else {
        result.type = EntryType::Other;
    }
    result.size = static_cast<std::int64_t>(info.st_size);
    result.device = static_cast<std::uint64_t>(info.st_dev);
    result.fileId = static_cast<std::uint64_t>(info.st_ino);
}

// Reads the names of an open directory stream, closing it.
int readNames(DIR* directory, std::vector<String>& names) {
    int error = 0;
    for (;;) {
        errno = 0;
        const dirent* entry = ::readdir(directory);
        if (entry == nullptr) {
            error = errno;
            break;
        }
        if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
        names.push_back(FileNameEncoding::decode(entry->d_name));
    }
    ::closedir(directory);
    return error;
}

// A path call: the bytes of native, then call(bytes) returning 0 or -1.
template <typename Function>
int onPath(const String& native, Function call) {
    std::string path;
    if (int error = bytesOf(native, path)) return error;
    return call(path.c_str()) == 0 ? 0 : errno;
}

}  // namespace

bool FileSystemCalls::isAlreadyExists(int error) { return error == EEXIST; }

bool FileSystemCalls::isNotADirectory(int error) { return error == ENOTDIR || error == ELOOP; }

bool FileSystemCalls::isMissing(int error) { return error == ENOENT; }

int FileSystemCalls::status(const String& native, bool followLinks, EntryStatus& result) {
    result = EntryStatus{};
    if (int error = takeInjected(Call::Status)) return error;
    struct stat info {};
    const int error = onPath(native, [&](const char* path) {
        return followLinks ? ::stat(path, &info) : ::lstat(path, &info);
    });
    if (error == 0) fillStatus(info, result);
    return error;
}

int FileSystemCalls::createDirectory(const String& native) {
    if (int error = takeInjected(Call::CreateDirectory)) return error;
    return onPath(native, [](const char* path) { return ::mkdir(path, 0777); });
}

int FileSystemCalls::removeFile(const String& native) {
    if (int error = takeInjected(Call::RemoveFile)) return error;
    // unlink refuses directories, as deleting a file must.
    return onPath(native, [](const char* path) { return ::unlink(path); });
}

int FileSystemCalls::removeDirectory(const String& native) {
    if (int error = takeInjected(Call::RemoveDirectory)) return error;
    return onPath(native, [](const char* path) { return ::rmdir(path); });
}

int FileSystemCalls::listDirectory(const String& native, std::vector<String>& names) {
    if (int error = takeInjected(Call::ListDirectory)) return error;
    std::string path;
    if (int error = bytesOf(native, path)) return error;
    DIR* directory = ::opendir(path.c_str());
    if (directory == nullptr) return errno;
    return readNames(directory, names);
}

int FileSystemCalls::currentDirectory(String& result) {
    if (int error = takeInjected(Call::CurrentDirectory)) return error;
    std::string buffer(256, '\0');
    for (;;) {
        if (::getcwd(buffer.data(), buffer.size()) != nullptr) {
            result = FileNameEncoding::decode(buffer.c_str());
            return 0;
        }
        if (errno != ERANGE) return errno;
        buffer.resize(buffer.size() * 2);
    }
}

int FileSystemCalls::openDirectory(const String& native, bool followLink, DirectoryHandle& handle) {
    handle = kNoDirectory;
    if (int error = takeInjected(Call::OpenDirectory)) return error;
    std::string path;
    if (int error = bytesOf(native, path)) return error;
    const int flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC | (followLink ? 0 : O_NOFOLLOW);
    const long descriptor = retrying([&] { return static_cast<long>(::open(path.c_str(), flags)); });
    if (descriptor < 0) return errno;
    handle = descriptor;
    return 0;
}

int FileSystemCalls::openChildDirectory(DirectoryHandle parent, const String& name, DirectoryHandle& handle) {
    handle = kNoDirectory;
    if (int error = takeInjected(Call::OpenDirectory)) return error;
    std::string bytes;
    if (int error = nameBytesOf(name, bytes)) return error;
    // O_NOFOLLOW: an entry swapped for a link since its status was read fails
    // here (ELOOP) instead of leading the walk to the link's target.
    const long descriptor = retrying([&] {
        return static_cast<long>(
            ::openat(fd(parent), bytes.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    });
    if (descriptor < 0) return errno;
    handle = descriptor;
    return 0;
}

int FileSystemCalls::listDirectory(DirectoryHandle directory, std::vector<String>& names) {
    if (int error = takeInjected(Call::ListDirectory)) return error;
    // fdopendir takes over the descriptor it is given; the walk keeps its own
    // for the removals, so the stream reads through a duplicate. The duplicate
    // shares the read position, hence the rewind.
    const int copy = ::fcntl(fd(directory), F_DUPFD_CLOEXEC, 0);
    if (copy < 0) return errno;
    DIR* stream = ::fdopendir(copy);
    if (stream == nullptr) {
        const int error = errno;
        ::close(copy);
        return error;
    }
    ::rewinddir(stream);
    return readNames(stream, names);
}

int FileSystemCalls::childStatus(DirectoryHandle parent, const String& name, EntryStatus& result) {
    result = EntryStatus{};
    if (int error = takeInjected(Call::Status)) return error;
    std::string bytes;
    if (int error = nameBytesOf(name, bytes)) return error;
    struct stat info {};
    if (::fstatat(fd(parent), bytes.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) return errno;
    fillStatus(info, result);
    return 0;
}

int FileSystemCalls::removeChildFile(DirectoryHandle parent, const String& name) {
    if (int error = takeInjected(Call::RemoveFile)) return error;
    std::string bytes;
    if (int error = nameBytesOf(name, bytes)) return error;
    // Without AT_REMOVEDIR unlinkat refuses directories, and it never follows a link.
    return ::unlinkat(fd(parent), bytes.c_str(), 0) == 0 ? 0 : errno;
}

int FileSystemCalls::removeChildDirectory(DirectoryHandle parent, const String& name) {
    if (int error = takeInjected(Call::RemoveDirectory)) return error;
    std::string bytes;
    if (int error = nameBytesOf(name, bytes)) return error;
    return ::unlinkat(fd(parent), bytes.c_str(), AT_REMOVEDIR) == 0 ? 0 : errno;
}

void FileSystemCalls::closeDirectory(DirectoryHandle directory) {
    if (directory != kNoDirectory) ::close(fd(directory));
}

int FileSystemCalls::truncate(const String& native, std::int64_t length, Call& failedCall) {
    failedCall = Call::TruncateOpen;
    if (int error = takeInjected(Call::TruncateOpen)) return error;
    std::string path;
    if (int error = bytesOf(native, path)) return error;
    const long descriptor = openWaitingForLease(path.c_str(), O_WRONLY | O_CLOEXEC | O_NONBLOCK, 0);
    if (descriptor < 0) return errno;
    failedCall = Call::Truncate;
    int error = takeInjected(Call::Truncate);
    if (error == 0 && length < 0) error = EINVAL;
    if (error == 0 && retrying([&] {
            return static_cast<long>(::ftruncate(static_cast<int>(descriptor), static_cast<off_t>(length)));
        }) != 0) {
        error = errno;
    }
    if (error != 0) {
        ::close(static_cast<int>(descriptor));
        return error;
    }
    failedCall = Call::TruncateClose;
    error = takeInjected(Call::TruncateClose);
    if (::close(static_cast<int>(descriptor)) != 0 && error == 0) error = errno;
    return error;
}

int FileSystemCalls::openForReading(const String& native, FileHandle& handle) {
    handle = kNoFile;
    if (int error = takeInjected(Call::OpenForReading)) return error;
    std::string path;
    if (int error = bytesOf(native, path)) return error;
    // O_NONBLOCK: opening a FIFO for reading would otherwise wait for a writer
    // for ever, and a device may wait for its hardware; neither is a file to
    // read, and they are refused below.
    const long descriptor = openWaitingForLease(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK, 0);
    if (descriptor < 0) return errno;
    const int file = static_cast<int>(descriptor);
    struct stat info {};
    int error = 0;
    if (::fstat(file, &info) != 0) {
        error = errno;
    } else if (S_ISDIR(info.st_mode)) {
        // A directory opens for reading on POSIX systems but is no file to read.
        error = EISDIR;
    } else if (!S_ISREG(info.st_mode)) {
        error = kNotARegularFile;
    } else {
        // Reads of a regular file never wait anyway; the flag goes so that the
        // descriptor behaves as an ordinary one wherever it is handed.
        const int flags = ::fcntl(file, F_GETFL);
        if (flags < 0 || ::fcntl(file, F_SETFL, flags & ~O_NONBLOCK) != 0) error = errno;
    }
    if (error != 0) {
        ::close(file);
        return error;
    }
    handle = descriptor;
    return 0;
}

int FileSystemCalls::openForWriting(const String& native, bool append, FileHandle& handle) {
    handle = kNoFile;
    if (int error = takeInjected(Call::OpenForWriting)) return error;
    std::string path;
    if (int error = bytesOf(native, path)) return error;
    // O_APPEND moves every write to the current end, so records of several
    // processes appending to one file never overwrite each other. O_NONBLOCK:
    // a FIFO without a reader fails at once (ENXIO) instead of waiting for
    // one; the flag goes again, so that writes wait as ordinary writes do.
    const int flags = O_WRONLY | O_CREAT | O_CLOEXEC | O_NONBLOCK | (append ? O_APPEND : O_TRUNC);
    const long descriptor = openWaitingForLease(path.c_str(), flags, 0666);
    if (descriptor < 0) return errno;
    const int file = static_cast<int>(descriptor);
    const int status = ::fcntl(file, F_GETFL);
    if (status < 0 || ::fcntl(file, F_SETFL, status & ~O_NONBLOCK) != 0) {
        const int error = errno;
        ::close(file);
        return error;
    }
    handle = descriptor;
    return 0;
}

int FileSystemCalls::read(FileHandle handle, void* buffer, std::uint64_t count, std::uint64_t& got) {
    got = 0;
    if (int error = takeInjected(Call::Read)) return error;
    const std::size_t chunk = static_cast<std::size_t>(
        std::min<std::uint64_t>(count, std::numeric_limits<ssize_t>::max()));
    const long result = retrying([&] { return static_cast<long>(::read(fd(handle), buffer, chunk)); });
    if (result < 0) return errno;
    got = static_cast<std::uint64_t>(result);
    return 0;
}

int FileSystemCalls::write(FileHandle handle, const void* bytes, std::uint64_t count,
                           std::uint64_t& written) {
    written = 0;
    if (int error = takeInjected(Call::Write)) return error;
    const std::size_t chunk = static_cast<std::size_t>(
        std::min<std::uint64_t>(count, std::numeric_limits<ssize_t>::max()));
    const long result = retrying([&] { return static_cast<long>(::write(fd(handle), bytes, chunk)); });
    if (result < 0) return errno;
    // A write that takes nothing would make the caller's loop spin forever.
    if (result == 0 && chunk > 0) return EIO;
    written = static_cast<std::uint64_t>(result);
    return 0;
}

int FileSystemCalls::seek(FileHandle handle, std::int64_t offset, SeekOrigin origin,
                          std::uint64_t& position) {
    if (int error = takeInjected(Call::Seek)) return error;
    const int whence = origin == SeekOrigin::Begin ? SEEK_SET : origin == SeekOrigin::Current ? SEEK_CUR : SEEK_END;
    const off_t result = ::lseek(fd(handle), static_cast<off_t>(offset), whence);
    if (result < 0) return errno;
    position = static_cast<std::uint64_t>(result);
    return 0;
}

int FileSystemCalls::size(FileHandle handle, std::uint64_t& size) {
    if (int error = takeInjected(Call::Size)) return error;
    struct stat info {};
    if (::fstat(fd(handle), &info) != 0) return errno;
    size = static_cast<std::uint64_t>(info.st_size);
    return 0;
}

int FileSystemCalls::sync(FileHandle handle) {
    if (int error = takeInjected(Call::Sync)) return error;
    return ::fdatasync(fd(handle)) == 0 ? 0 : errno;
}

int FileSystemCalls::close(FileHandle handle) {
    const int injectedError = takeInjected(Call::Close);
    // The descriptor is released even when a failure is injected: the caller
    // has already given it up, and a leak would only hide other faults.
    // close is not retried on EINTR: on Linux the descriptor is gone by then.
    const int rc = ::close(fd(handle));
    if (injectedError != 0) return injectedError;
    return rc == 0 ? 0 : errno;
}

bool FileSystemCalls::isNotRegularFile(int error) { return error == kNotARegularFile; }

String FileSystemCalls::errorText(int error) {
    if (error == kNotARegularFile) return String("Not a regular file");
    errno = error;
    return System::getLastErrorText();
}

void FileSystemCalls::injectFailure(Call call, int error, int times) {
    InjectedFailure& slot = injected[static_cast<std::size_t>(call)];
    slot.error.store(error);
    slot.remaining.store(times);
    anyInjected.store(true, std::memory_order_release);
}

void FileSystemCalls::setLeaseBreakWait(std::int64_t milliseconds) {
    leaseBreakWaitMilliseconds.store(milliseconds < 0 ? 0 : milliseconds, std::memory_order_relaxed);
}

void FileSystemCalls::clearInjectedFailures() {
    for (InjectedFailure& slot : injected) slot.remaining.store(0);
    anyInjected.store(false, std::memory_order_release);
}

}  // namespace base::core
