// Linux implementation of the launcher's operating-system services (LauncherPlatform.h).

#include "launcher/LauncherPlatform.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <pwd.h>
#include <string>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>
#include <vector>

#include "base/core/FileNameEncoding.h"
#include "base/core/Log.h"
#include "base/core/StringBuilder.h"
#include "base/core/System.h"
#include "launcher/LauncherSupport.h"

namespace zelvor::launcher {

const char* const LauncherPlatform::NATIVE_SEPARATOR = "/";
const char* const LauncherPlatform::VM_LIBRARY_PATH = "/jre/lib/server/libjvm.so";
const char* const LauncherPlatform::RUNTIME_LIBRARY_FOLDER = "/jre/lib";
const char* const LauncherPlatform::AWT_LIBRARY_PATH = "/jre/lib/libawt.so";
const char* const LauncherPlatform::APPLICATION_CLASS_PATH = "bin/zelvor.jar:bin/cp:bin/libs.jar";

namespace {

using base::core::String;
using base::core::StringBuilder;

bool alwaysSupported()
{
    return true;
}

LauncherPlatform::VersionCheck gVersionCheck = &alwaysSupported;

// The bytes that name a file, through the same lossless mapping as the local file system;
// false for a text that names no file (the call then fails as for a missing file).
bool nameBytes(const String& nativePath, std::string& bytes)
{
    return base::core::FileNameEncoding::encode(nativePath, bytes);
}

// An environment value that names an absolute path, else the empty string (the XDG rules
// ignore relative values).
std::string absoluteEnvironmentPath(const char* name)
{
    const char* value = std::getenv(name);
    if (value == nullptr || value[0] != '/') {
        return std::string();
    }
    return std::string(value);
}

std::string withoutTrailingSeparators(std::string path)
{
    while (path.size() > 1 && path.back() == '/') {
        path.pop_back();
    }
    return path;
}

// $HOME when absolute, else the password database's entry of this user; empty when neither.
std::string homeFolder()
{
    std::string home = absoluteEnvironmentPath("HOME");
    if (!home.empty()) {
        return withoutTrailingSeparators(home);
    }
    long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(size > 0 ? static_cast<size_t>(size) : 16384);
    passwd entry{};
    passwd* found = nullptr;
    if (getpwuid_r(geteuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr
        && found->pw_dir != nullptr && found->pw_dir[0] == '/') {
        return withoutTrailingSeparators(found->pw_dir);
    }
    return std::string();
}

} // namespace

String LauncherPlatform::getModulePath()
{
    std::vector<char> buffer(PATH_MAX + 1);
    for (;;) {
        ssize_t length = readlink("/proc/self/exe", buffer.data(), buffer.size());
        if (length < 0) {
            const int error = errno;
            throwSystemError("Couldn't get module filename.", error);
        }
        if (static_cast<size_t>(length) < buffer.size()) {
            return String(buffer.data(), static_cast<int32_t>(length));
        }
        if (buffer.size() >= 1u << 20) {
            throwSystemError("Couldn't get module filename.", ENAMETOOLONG);
        }
        buffer.resize(buffer.size() * 2);
    }
}

String LauncherPlatform::getLocalAppDataFolder()
{
    std::string folder = withoutTrailingSeparators(absoluteEnvironmentPath("XDG_DATA_HOME"));
    if (folder.empty()) {
        std::string home = homeFolder();
        if (home.empty()) {
            throwIOException("Could not find the local application data folder: "
                             "neither XDG_DATA_HOME nor a home folder is known");
        }
        folder = (home == "/" ? std::string() : home) + "/.local/share";
    }
    return String(folder.c_str());
}

String LauncherPlatform::getTemporaryFolder()
{
    std::string base = withoutTrailingSeparators(absoluteEnvironmentPath("TMPDIR"));
    if (base.empty()) {
        base = "/tmp";
    }
    // A TMPDIR whose bytes are not UTF-8 cannot be handed on as a text: it is unusable, and
    // nothing is created in it.
    const String decoded = base::core::FileNameEncoding::decode(base.c_str());
    for (int32_t i = 0; i < decoded.length(); ++i) {
        const int32_t unit = decoded.charAt(i);
        if (unit >= base::core::FileNameEncoding::kEscapeBase + 0x80 && unit <= base::core::FileNameEncoding::kEscapeBase + 0xFF) {
            base::core::logError(String("Cannot use the temporary folder: its name is not UTF-8"));
            return String();
        }
    }
    const uid_t uid = geteuid();
    const std::string folder = (base == "/" ? std::string() : base) + "/zelvor-" + std::to_string(uid);
    auto refuse = [&folder](const char* reason, int code) {
        StringBuilder message;
        message << "Cannot use the temporary folder " << folder << ": " << reason;
        if (code != 0) {
            message << ": " << base::core::System::getErrorText(code);
        }
        base::core::logError(message.toString());
        return String();
    };

    if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
        return refuse("it cannot be created", errno);
    }
    // Opened without following a link, so the checks below are about the folder itself and
    // nobody can swap it between the check and our use of the descriptor.
    int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        return refuse("it is not a folder of its own (perhaps a link)", errno);
    }
    struct stat status{};
    const int statResult = fstat(fd, &status);
    const int statError = errno;
    close(fd);
    if (statResult != 0) {
        return refuse("its status cannot be read", statError);
    }
    if (status.st_uid != uid) {
        return refuse("it belongs to another user", 0);
    }
    if ((status.st_mode & 077) != 0) {
        return refuse("other users have access to it", 0);
    }
    return String((folder + "/").c_str());
}

bool LauncherPlatform::isSymbolicLink(const String& nativePath)
{
    struct stat status{};
    std::string bytes;
    return nameBytes(nativePath, bytes) && lstat(bytes.c_str(), &status) == 0 && S_ISLNK(status.st_mode);
}

String LauncherPlatform::getUserSettingPath(const String& valueName)
{
    std::string folder = withoutTrailingSeparators(absoluteEnvironmentPath("XDG_CONFIG_HOME"));
    if (folder.empty()) {
        std::string home = homeFolder();
        if (home.empty()) {
            return String();
        }
        folder = (home == "/" ? std::string() : home) + "/.config";
    }
    StringBuilder path;
    path << folder << "/Zelvor/Zelvor Studio/" << valueName;
    return path.toString();
}

std::optional<uint32_t> LauncherPlatform::readUserSettingDword(const String& valueName)
{
    const String path = getUserSettingPath(valueName);
    if (path.isNull()) {
        return std::nullopt;
    }
    // O_NONBLOCK: a named pipe in its place would otherwise hold the start until someone
    // writes to it; it is no regular file and counts as no value.
    std::string bytes;
    if (!nameBytes(path, bytes)) {
        return std::nullopt;
    }
    int fd = open(bytes.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        return std::nullopt;
    }
    struct stat status{};
    std::optional<uint32_t> result;
    if (fstat(fd, &status) == 0 && S_ISREG(status.st_mode) && status.st_size <= 4) {
        unsigned char bytes[5] = {0, 0, 0, 0, 0};
        size_t total = 0;
        bool failed = false;
        // One byte more than allowed is asked for, so a file that grew meanwhile still
        // counts as too long.
        while (total < sizeof bytes) {
            ssize_t n = read(fd, bytes + total, sizeof bytes - total);
            if (n < 0 && errno == EINTR) {
                continue;
            }
            if (n < 0) {
                failed = true;
                break;
            }
            if (n == 0) {
                break;
            }
            total += static_cast<size_t>(n);
        }
        if (!failed && total <= 4) {
            result = static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8
                     | static_cast<uint32_t>(bytes[2]) << 16 | static_cast<uint32_t>(bytes[3]) << 24;
        }
    }
    close(fd);
    return result;
}

bool LauncherPlatform::isZgcSupportedBySystem()
{
    return gVersionCheck();
}

LauncherPlatform::VersionCheck LauncherPlatform::setVersionCheckForTesting(VersionCheck check)
{
    VersionCheck previous = gVersionCheck;
    gVersionCheck = check != nullptr ? check : &alwaysSupported;
    return previous;
}

void LauncherPlatform::setEnvironmentVariable(const char* name, const char* value)
{
    setenv(name, value, 1);
}

bool LauncherPlatform::isEnvironmentVariablePresent(const char* name)
{
    return std::getenv(name) != nullptr;
}

bool LauncherPlatform::setWorkingDirectory(const String& nativePath)
{
    std::string bytes;
    return nameBytes(nativePath, bytes) && chdir(bytes.c_str()) == 0;
}

bool LauncherPlatform::fileExists(const String& nativePath)
{
    struct stat status{};
    std::string bytes;
    return nameBytes(nativePath, bytes) && stat(bytes.c_str(), &status) == 0;
}

bool LauncherPlatform::setLibrarySearchFolder(const String&)
{
    return true;
}

bool LauncherPlatform::isRunningFromPackage()
{
    return false;
}

void LauncherPlatform::setApplicationUserModelId(const char*)
{
}

void* NativeLibrary::load(const String& nativePath)
{
    // RTLD_GLOBAL: the runtime's companion libraries, loaded later by the VM itself, bind to
    // the VM library's exports.
    std::string bytes;
    return nameBytes(nativePath, bytes) ? dlopen(bytes.c_str(), RTLD_NOW | RTLD_GLOBAL) : nullptr;
}

void* NativeLibrary::findSymbol(void* library, const char* name)
{
    dlerror();
    return dlsym(library, name);
}

String NativeLibrary::lastLoadError()
{
    const char* text = dlerror();
    return String(text != nullptr ? text : "unknown error");
}

} // namespace zelvor::launcher
