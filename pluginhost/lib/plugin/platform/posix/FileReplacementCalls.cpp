// FileReplacement's system calls on POSIX: an owner-only exclusive create that never follows a
// link, the target's mode given through the file's own descriptor, rename(2), which replaces the
// target in one step within a file system, and realpath(3) / readlink(2) for targets behind
// links.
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
#include <string>

#include "base/core/FileNameEncoding.h"
#include "plugin/FileReplacement.h"

int FileReplacement::createExclusive(const base::core::String& native)
{
    std::string path;
    if (!base::core::FileNameEncoding::encode(native, path))
        return EILSEQ;
    // Owner-only while the new content is written: a descriptor someone else opened now would
    // read that content through the file after the rename, whatever its mode is then.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return errno;
    ::close(fd);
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

int FileReplacement::giveModeOf(const base::core::String& native, const base::core::String& modelFile)
{
    std::string path;
    std::string model;
    if (!base::core::FileNameEncoding::encode(native, path) || !base::core::FileNameEncoding::encode(modelFile, model))
        return EILSEQ;
    struct stat info {};
    const mode_t mode = ::stat(model.c_str(), &info) == 0 && S_ISREG(info.st_mode)
                            ? (info.st_mode & 07777)
                            : (0666 & ~currentUmask());
    // Through a descriptor of the file itself, never through a link placed under its name, and
    // without waiting should a FIFO have been put there.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return errno;
    int error = 0;
    if (::fstat(fd, &info) != 0)
        error = errno;
    else if (!S_ISREG(info.st_mode))
        error = EINVAL;
    else if (::fchmod(fd, mode) != 0)
        error = errno;
    ::close(fd);
    return error;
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
