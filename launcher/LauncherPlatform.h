#pragma once

// The operating-system services of the launcher that the base library does not offer: the
// program's own path, the user's known folders, the stand-in of the registry value, the
// system version test, the process environment and working folder, and the loading of the
// embedded Java runtime's VM library. The neutral launcher code calls only these; the Linux
// implementation is platform/posix/LauncherPlatform.cpp (a Windows one would sit beside it).
//
// Paths here are native paths (on Linux "/a/b"); texts are base::core::String.
// Main thread only, like the rest of the launcher.

#include <cstdint>
#include <optional>

#include "base/core/String.h"

namespace zelvor::launcher {

class LauncherPlatform
{
public:
    // '/' on Linux, '\' in the Windows design.
    static const char* const NATIVE_SEPARATOR;
    // Installation-relative file names of the embedded runtime.
    static const char* const VM_LIBRARY_PATH;        // "/jre/lib/server/libjvm.so"
    static const char* const RUNTIME_LIBRARY_FOLDER; // "/jre/lib"
    static const char* const AWT_LIBRARY_PATH;       // "/jre/lib/libawt.so"
    // The application's class path, relative to the installation folder: the jar, the class
    // folder and the libraries jar, joined with the platform's class-path separator.
    static const char* const APPLICATION_CLASS_PATH;

    // The running program file's full path (/proc/self/exe). Throws base::core::IOException
    // through throwLastError with "Couldn't get module filename." when it cannot be read, and
    // base::core::TextDecodingException when its bytes are not UTF-8.
    static base::core::String getModulePath();

    // The user's local application data folder: $XDG_DATA_HOME when it is an absolute path,
    // else $HOME/.local/share (the home folder from the password database when HOME is unset).
    // Throws base::core::IOException (logged) when no home folder can be found.
    static base::core::String getLocalAppDataFolder();

    // The user's private temporary folder, ending with the separator:
    // ($TMPDIR when absolute, else /tmp) + "/zelvor-" + uid + "/". It is created with mode
    // 0700 when missing and must then be a real folder (not a link) owned by this user with
    // no access for group and others. Empty, after an error line in the log, when it cannot
    // be created or fails the check.
    static base::core::String getTemporaryFolder();

    // True when the native path names a symbolic link (the link itself is looked at).
    static bool isSymbolicLink(const base::core::String& nativePath);

    // Stand-in of the current user's registry value: the raw bytes of the file
    // ($XDG_CONFIG_HOME or ~/.config) + "/Zelvor/Zelvor Studio/" + valueName, read as a
    // little-endian number from at most 4 bytes (missing bytes are 0). Empty when there is
    // no such file or it holds more than 4 bytes, as a registry query into a 4-byte buffer
    // fails for a longer value.
    static std::optional<uint32_t> readUserSettingDword(const base::core::String& valueName);

    // The location of that file; empty when no home folder is known.
    static base::core::String getUserSettingPath(const base::core::String& valueName);

    // The Windows design asks for Windows 10 build 17134 or later before it chooses ZGC.
    // Linux has no such test: the answer is "supported" unless a test replaced it.
    using VersionCheck = bool (*)();
    static bool isZgcSupportedBySystem();
    static VersionCheck setVersionCheckForTesting(VersionCheck check);

    // Process environment: sets name=value for this process and the children it starts.
    static void setEnvironmentVariable(const char* name, const char* value);
    // The C runtime's view: true when the variable exists, also with an empty value.
    static bool isEnvironmentVariablePresent(const char* name);

    // Changes the working folder; false (errno tells why) on failure.
    static bool setWorkingDirectory(const base::core::String& nativePath);

    // Whether a file system entry exists at the native path (following links).
    static bool fileExists(const base::core::String& nativePath);

    // The Windows design restricts the library search of everything loaded later; the
    // dynamic loader on Linux has no per-process search folder, so this does nothing and
    // reports success.
    static bool setLibrarySearchFolder(const base::core::String& nativePath);

    // Packaged processes (MSIX) and the taskbar identity exist only on Windows: never
    // packaged here, and setting the identity does nothing.
    static bool isRunningFromPackage();
    static void setApplicationUserModelId(const char* id);
};

// A shared library loaded for the rest of the process's life. The launcher never unloads the
// Java VM library: DestroyJavaVM returns while the VM's daemon threads may still run code in
// it, so unloading it could pull the code out from under them.
class NativeLibrary
{
public:
    // nullptr when it cannot be loaded; lastLoadError() then tells why.
    static void* load(const base::core::String& nativePath);
    static void* findSymbol(void* library, const char* name);
    // The loader's text for the last failed load or lookup on this thread.
    static base::core::String lastLoadError();
};

} // namespace zelvor::launcher
