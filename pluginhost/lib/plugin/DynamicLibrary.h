#pragma once

// DynamicLibrary: the seam between the plug-in model and the system's module loader
// (LoadLibraryW / GetProcAddress / FreeLibrary on Windows; dlopen / dlsym / dlclose on Linux,
// in platform/posix/). A Handle is opaque (the HMODULE of the design).
//
// open() checks the file's header before it asks the loader, because the loader's own texts
// cannot tell "not a module", "module for another processor or platform" and "a library it
// needs is missing or broken" apart; the result names which of these happened, and
// Plugin::loadLibrary turns it into the designed exception.
//
// Ownership: whoever opened a handle closes it exactly once (a format's Plugin::unload, or its
// destructor when the module was never handed out).
// Threads: any thread; the loader serialises itself. Module constructors run on the caller.

#include <cstdint>

#include "base/core/String.h"

class DynamicLibrary
{
public:
    using Handle = void*;

    enum class Failure : int32_t
    {
        NONE,
        // The file is not there (or a folder on its path is not): the designed "a library it
        // depends on is missing" case, as the Windows loader reports both alike.
        FILE_MISSING,
        // The file exists but cannot be read (errorCode, systemText as the system gives them).
        FILE_UNREADABLE,
        // The file is too short or holds no executable header at all.
        NOT_AN_EXECUTABLE,
        // The file is a module for another processor or platform (a Windows "MZ" file, a
        // 32-bit, big-endian or non-x86-64 ELF file).
        WRONG_ARCHITECTURE,
        // The file suits this host, but a library it needs is missing.
        DEPENDENCY_MISSING,
        // The file suits this host, but a library it needs has a bad executable format.
        DEPENDENCY_BAD_FORMAT,
        // Any other refusal of the loader (errorCode, systemText).
        OTHER,
    };

    struct OpenResult
    {
        Handle handle = nullptr;
        Failure failure = Failure::NONE;
        // The system's error number of the failing call (0 when the loader gives none).
        int32_t errorCode = 0;
        // The system's own text for the failure, exactly as it gave it.
        base::core::String systemText;
    };

    DynamicLibrary() = delete;

    // Loads a module file with its symbols bound at once and kept local to it. Never throws.
    static OpenResult open(const base::core::String& path) noexcept;
    // The address of an exported symbol, or null.
    static void* findSymbol(Handle handle, const char* name) noexcept;
    // Releases the handle; a null handle is ignored.
    static void close(Handle handle) noexcept;
};
