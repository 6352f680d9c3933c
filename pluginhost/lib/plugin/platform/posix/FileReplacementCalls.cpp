// FileReplacement's system calls on POSIX: an exclusive create that never follows a link, and
// rename(2), which replaces the target in one step within a file system, and realpath(3) for
// targets behind links.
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

#include "base/core/FileNameEncoding.h"
#include "plugin/FileReplacement.h"

int FileReplacement::createExclusive(const base::core::String& native, const base::core::String& modelFile)
{
    std::string path;
    std::string model;
    if (!base::core::FileNameEncoding::encode(native, path) || !base::core::FileNameEncoding::encode(modelFile, model))
        return EILSEQ;
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0)
        return errno;
    // The replaced file's permissions carry over (best effort: a file we cannot read the
    // permissions of keeps the default ones).
    struct stat info {};
    if (::stat(model.c_str(), &info) == 0 && S_ISREG(info.st_mode))
        ::fchmod(fd, info.st_mode & 07777);
    ::close(fd);
    return 0;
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

base::core::String FileReplacement::resolveExisting(const base::core::String& native)
{
    std::string path;
    if (!base::core::FileNameEncoding::encode(native, path))
        return native;
    char* resolved = ::realpath(path.c_str(), nullptr);
    if (resolved == nullptr)
        return native;
    const base::core::String result = base::core::FileNameEncoding::decode(resolved);
    ::free(resolved);
    return result;
}
