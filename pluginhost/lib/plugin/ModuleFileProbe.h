#pragma once

// ModuleFileProbe: tells from the first bytes of a file whether this host can load it as a
// module, before the system loader is asked (the loader's texts cannot tell "not a module",
// "module for another processor" and "a library it needs is broken" apart).
//
// This host loads 64-bit little-endian x86-64 ELF shared objects. A file that starts with "MZ"
// is a Windows module: one for another platform, so of the wrong architecture like a 32-bit,
// big-endian or non-x86-64 ELF file. Anything else (too short, no known magic) is not an
// executable.
//
// getImageFileMachineForBinary reads the machine type of a Windows executable; the Windows
// backend uses it where the loader answers ERROR_BAD_EXE_FORMAT.
//
// Threads: no shared state; any thread.

#include <cstddef>
#include <cstdint>

#include "base/core/String.h"

class ModuleFileProbe
{
public:
    enum class Kind : int32_t
    {
        NOT_AN_EXECUTABLE,
        WRONG_ARCHITECTURE,
        SUITABLE,
    };

    // The bytes classify() needs from the start of a file: the ELF identification (16 bytes),
    // the object type and the machine (2 bytes each).
    static constexpr size_t HEADER_BYTES = 20;

    ModuleFileProbe() = delete;

    // Classifies the first count bytes of a file (count may be smaller than HEADER_BYTES when
    // the file is that short). Reads nothing beyond count.
    static Kind classify(const uint8_t* bytes, size_t count) noexcept;
};

// Machine word of the COFF file header of a Windows executable. Reads the 64-byte DOS header
// ("MZ"; otherwise IOException "dosHeader.e_magic != IMAGE_DOS_SIGNATURE"), moves to the NT
// headers at the offset of header byte 60 and reads 264 bytes of them; a short file throws
// EOSException, a file that cannot be opened the stream's IOException, an NT-headers offset
// that points back into the DOS header IOException.
uint16_t getImageFileMachineForBinary(const base::core::String& path);
