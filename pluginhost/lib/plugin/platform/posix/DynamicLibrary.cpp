// DynamicLibrary on Linux: dlopen / dlsym / dlclose, with the file's ELF header probed first.

#include "plugin/DynamicLibrary.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "base/core/Exception.h"
#include "base/core/TextEncoding.h"
#include "plugin/ModuleFileProbe.h"

namespace {

base::core::String errnoText(int code)
{
    char buffer[256];
    // GNU strerror_r: returns the text, which may or may not be in buffer.
    return base::core::String(::strerror_r(code, buffer, sizeof buffer));
}

DynamicLibrary::OpenResult failure(DynamicLibrary::Failure kind, int32_t code,
                                   const base::core::String& text)
{
    DynamicLibrary::OpenResult result;
    result.failure = kind;
    result.errorCode = code;
    result.systemText = text;
    return result;
}

// The loader's text names the file as the file system spells it, which need not be UTF-8.
base::core::String loaderText(const char* text)
{
    if (text == nullptr)
        return base::core::String();
    const int32_t length = static_cast<int32_t>(std::strlen(text));
    try {
        return base::core::String(text, length, base::core::TextEncoding::UTF8);
    } catch (const base::core::Exception&) {
        return base::core::String(text, length, base::core::TextEncoding::LATIN1);
    }
}

bool contains(const char* text, const char* part)
{
    return text != nullptr && std::strstr(text, part) != nullptr;
}

// What the loader's text says about a file whose own header was fine: glibc names the library
// that failed and why; the texts below are those of a missing and of a malformed library.
DynamicLibrary::Failure classifyLoaderText(const char* text)
{
    if (contains(text, "cannot open shared object file"))
        return DynamicLibrary::Failure::DEPENDENCY_MISSING;
    static const char* const kBadFormat[] = {"invalid ELF header", "file too short",
                                             "wrong ELF class", "ELF file", "ELF load command",
                                             "cannot read file data"};
    for (const char* part : kBadFormat) {
        if (contains(text, part))
            return DynamicLibrary::Failure::DEPENDENCY_BAD_FORMAT;
    }
    return DynamicLibrary::Failure::OTHER;
}

}  // namespace

DynamicLibrary::OpenResult DynamicLibrary::open(const base::core::String& path) noexcept
{
    // A NUL inside the text would make the system open a shorter, different path, and the
    // UTF-8 form leaves out values beyond Unicode: either would load some other file.
    for (int32_t i = 0; i < path.length(); ++i) {
        const uint32_t c = static_cast<uint32_t>(path.charAt(i));
        if (c == 0 || c > 0x10FFFF)
            return failure(Failure::FILE_UNREADABLE, EINVAL, errnoText(EINVAL));
    }
    const std::string native = path.toUtf8();

    // Non-blocking: opening a FIFO for reading would otherwise wait for a writer forever.
    const int fd = ::open(native.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        const int code = errno;
        const Failure kind =
            code == ENOENT || code == ENOTDIR ? Failure::FILE_MISSING : Failure::FILE_UNREADABLE;
        return failure(kind, code, errnoText(code));
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        const int code = errno;
        ::close(fd);
        return failure(Failure::FILE_UNREADABLE, code, errnoText(code));
    }
    if (!S_ISREG(info.st_mode)) {
        ::close(fd);
        // A folder is refused as the Windows loader refuses one; pipes, devices and sockets are
        // no module files at all, and reading one could take any amount of time.
        if (S_ISDIR(info.st_mode))
            return failure(Failure::FILE_UNREADABLE, EISDIR, errnoText(EISDIR));
        return failure(Failure::NOT_AN_EXECUTABLE, 0, base::core::String());
    }
    uint8_t header[ModuleFileProbe::HEADER_BYTES];
    size_t count = 0;
    int readError = 0;
    while (count < sizeof header) {
        const ssize_t n = ::read(fd, header + count, sizeof header - count);
        if (n > 0) {
            count += static_cast<size_t>(n);
        } else if (n == 0) {
            break;
        } else if (errno != EINTR) {
            readError = errno;
            break;
        }
    }
    ::close(fd);
    if (readError != 0)
        return failure(Failure::FILE_UNREADABLE, readError, errnoText(readError));

    switch (ModuleFileProbe::classify(header, count)) {
    case ModuleFileProbe::Kind::NOT_AN_EXECUTABLE:
        return failure(Failure::NOT_AN_EXECUTABLE, 0, base::core::String());
    case ModuleFileProbe::Kind::WRONG_ARCHITECTURE:
        return failure(Failure::WRONG_ARCHITECTURE, 0, base::core::String());
    case ModuleFileProbe::Kind::SUITABLE:
        break;
    }

    ::dlerror();  // forget an earlier failure of this thread
    if (void* handle = ::dlopen(native.c_str(), RTLD_NOW | RTLD_LOCAL)) {
        OpenResult result;
        result.handle = handle;
        return result;
    }
    const char* text = ::dlerror();
    // The loader keeps no error number; its text is the system's description.
    return failure(classifyLoaderText(text), 0, loaderText(text));
}

void* DynamicLibrary::findSymbol(Handle handle, const char* name) noexcept
{
    if (handle == nullptr || name == nullptr)
        return nullptr;
    return ::dlsym(handle, name);
}

void DynamicLibrary::close(Handle handle) noexcept
{
    if (handle != nullptr)
        ::dlclose(handle);
}
