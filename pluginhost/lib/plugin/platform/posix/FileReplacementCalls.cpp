// FileReplacement's system calls on POSIX: an owner-only exclusive create that never follows a
// link, whose descriptor the writers write through (dup(2), fdopen(3)), the target's mode given
// through that descriptor, rename(2), which replaces the target in one step within a file
// system, and realpath(3) / readlink(2) for targets behind links.
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <string>

#include "base/core/FileNameEncoding.h"
#include "plugin/FileReplacement.h"

namespace {

int descriptorOf(base::core::FileSystemCalls::FileHandle handle)
{
    return static_cast<int>(handle);
}

}  // namespace

base::core::String FileReplacement::temporaryName(const base::core::String& target, const char* suffix)
{
    std::string path;
    if (!base::core::FileNameEncoding::encode(target, path))
        return target;  // names no file: the create refuses it
    // NAME_MAX bytes per name: the part taken from the target's name gives way to the suffix,
    // whose random part keeps the names apart. It is cut before a character, never inside a
    // UTF-8 sequence (at most three continuation bytes are stepped back over; a name that is
    // no UTF-8 there is cut where it stands).
    const size_t nameStart = path.rfind('/') == std::string::npos ? 0 : path.rfind('/') + 1;
    const size_t room = NAME_MAX - std::strlen(suffix);
    if (path.size() - nameStart > room) {
        size_t keep = room;
        for (int back = 0; back < 3 && keep > 0 && (static_cast<unsigned char>(path[nameStart + keep]) & 0xC0) == 0x80;
             ++back)
            --keep;
        path.resize(nameStart + keep);
    }
    path += suffix;
    return base::core::FileNameEncoding::decode(path.c_str(), path.size());
}

int FileReplacement::createExclusive(const base::core::String& native, FileHandle& handle)
{
    handle = base::core::FileSystemCalls::kNoFile;
    std::string path;
    if (!base::core::FileNameEncoding::encode(native, path))
        return EILSEQ;
    // Owner-only while the new content is written: a descriptor someone else opened now would
    // read that content through the file after the rename, whatever its mode is then.
    int fd = -1;
    do {
        fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return errno;
    handle = fd;
    return 0;
}

int FileReplacement::duplicate(FileHandle handle, FileHandle& copy)
{
    const int fd = ::fcntl(descriptorOf(handle), F_DUPFD_CLOEXEC, 0);
    if (fd < 0)
        return errno;
    copy = fd;
    return 0;
}

FILE* FileReplacement::openFileOver(FileHandle handle, bool readBack, int& error)
{
    error = 0;
    const int fd = ::fcntl(descriptorOf(handle), F_DUPFD_CLOEXEC, 0);
    if (fd < 0) {
        error = errno;
        return nullptr;
    }
    FILE* file = ::fdopen(fd, readBack ? "w+b" : "wb");
    if (file == nullptr) {
        error = errno;
        ::close(fd);
    }
    return file;
}

int FileReplacement::identify(FileHandle handle, uint64_t& device, uint64_t& fileId)
{
    struct stat info {};
    if (::fstat(descriptorOf(handle), &info) != 0)
        return errno;
    device = static_cast<uint64_t>(info.st_dev);
    fileId = static_cast<uint64_t>(info.st_ino);
    return 0;
}

namespace {

// The process's file-creation mask, read without changing it (umask(2) can only set it, and
// another thread may be creating files meanwhile). The usual 022 when it cannot be read.
mode_t currentUmask()
{
    mode_t mask = 022;
    if (FILE* status = ::fopen("/proc/self/status", "re")) {
        char line[256];
        while (::fgets(line, sizeof line, status) != nullptr) {
            unsigned int value = 0;
            if (::sscanf(line, "Umask: %o", &value) == 1) {
                mask = static_cast<mode_t>(value & 0777);
                break;
            }
        }
        ::fclose(status);
    }
    return mask;
}

}  // namespace

int FileReplacement::giveModeOf(FileHandle handle, const base::core::String& modelFile)
{
    std::string model;
    if (!base::core::FileNameEncoding::encode(modelFile, model))
        return EILSEQ;
    struct stat info {};
    const mode_t mode = ::stat(model.c_str(), &info) == 0 && S_ISREG(info.st_mode)
                            ? (info.st_mode & 07777)
                            : (0666 & ~currentUmask());
    // Through the file's own descriptor, never through whatever its name leads to now.
    return ::fchmod(descriptorOf(handle), mode) == 0 ? 0 : errno;
}

int FileReplacement::renameOver(const base::core::String& from, const base::core::String& to)
{
    std::string source;
    std::string target;
    if (!base::core::FileNameEncoding::encode(from, source) || !base::core::FileNameEncoding::encode(to, target))
        return EILSEQ;
    return ::rename(source.c_str(), target.c_str()) == 0 ? 0 : errno;
}

uint64_t FileReplacement::randomBits()
{
    uint64_t bits = 0;
    if (::getrandom(&bits, sizeof bits, GRND_NONBLOCK) == static_cast<ssize_t>(sizeof bits))
        return bits;
    // Without entropy a counter mixed with the clock still gives distinct names in this
    // process; the exclusive create handles a clash with anything else.
    static std::atomic<uint64_t> counter{0};
    const uint64_t now = static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
    return (now * 0x9E3779B97F4A7C15ull) ^ (counter.fetch_add(1) << 32) ^ static_cast<uint64_t>(::getpid());
}

int FileReplacement::resolveTarget(const base::core::String& native, base::core::String& resolved)
{
    resolved = native;
    std::string path;
    if (!base::core::FileNameEncoding::encode(native, path))
        return 0;
    if (char* real = ::realpath(path.c_str(), nullptr)) {
        resolved = base::core::FileNameEncoding::decode(real);
        ::free(real);
        return 0;
    }
    // A link to a file not made yet: follow the links by hand to the name at the end, which is
    // the file to write; each link's text is read relative to the folder holding the link.
    constexpr int kMaxLinks = 40;  // the system's own limit when it follows links
    for (int link = 0; link < kMaxLinks; ++link) {
        struct stat info {};
        if (::lstat(path.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) {
            resolved = base::core::FileNameEncoding::decode(path.c_str());
            return 0;
        }
        char text[PATH_MAX];
        const ssize_t length = ::readlink(path.c_str(), text, sizeof text);
        if (length < 0)
            return errno;
        if (length == 0 || static_cast<size_t>(length) >= sizeof text)
            return ENAMETOOLONG;
        const std::string held(text, static_cast<size_t>(length));
        if (held[0] == '/') {
            path = held;
        } else {
            const size_t slash = path.rfind('/');
            path = (slash == std::string::npos ? std::string() : path.substr(0, slash + 1)) + held;
        }
    }
    return ELOOP;
}
