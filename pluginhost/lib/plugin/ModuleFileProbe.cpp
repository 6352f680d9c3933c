/*
 * Classifies a file's first bytes as a loadable ELF module, a module for another architecture or
 * no executable, and reads the machine word of a Windows executable's headers. classify works only
 * on bytes the caller has read and never touches a file. getImageFileMachineForBinary opens the
 * file itself, reads the DOS header and then the NT headers, and throws on any header it cannot
 * read.
 */
#include "plugin/ModuleFileProbe.h"

#include "base/core/Exception.h"
#include "base/core/FileInputStream.h"
#include "base/core/SmartPtr.h"

namespace {

constexpr uint8_t ELF_CLASS_64 = 2;
constexpr uint8_t ELF_DATA_LITTLE_ENDIAN = 1;
constexpr uint8_t ELF_DATA_BIG_ENDIAN = 2;
constexpr uint16_t ELF_MACHINE_X86_64 = 62;
constexpr size_t ELF_CLASS_OFFSET = 4;
constexpr size_t ELF_DATA_OFFSET = 5;
constexpr size_t ELF_TYPE_OFFSET = 16;
constexpr size_t ELF_MACHINE_OFFSET = 18;
constexpr uint16_t ELF_TYPE_EXECUTABLE = 2;
constexpr uint16_t ELF_TYPE_SHARED_OBJECT = 3;

constexpr size_t DOS_HEADER_BYTES = 64;
constexpr size_t DOS_NT_HEADERS_OFFSET = 60;
constexpr size_t NT_HEADERS_BYTES = 264;
constexpr size_t NT_MACHINE_OFFSET = 4;

// Little-endian: the first byte is the low half, so the bytes 62 and 0 give 62,
// ELF_MACHINE_X86_64.
uint16_t readUint16LE(const uint8_t* bytes)
{
    return static_cast<uint16_t>(bytes[0] | (bytes[1] << 8));
}

}  // namespace

ModuleFileProbe::Kind ModuleFileProbe::classify(const uint8_t* bytes, size_t count) noexcept
{
    // This test comes before the length test, so a file of only the two bytes "MZ" already counts
    // as the wrong architecture rather than too short.
    if (count >= 2 && bytes[0] == 'M' && bytes[1] == 'Z')
        return Kind::WRONG_ARCHITECTURE;
    // After this length test, every fixed offset below (up to byte 19) lies inside count.
    if (count < HEADER_BYTES || bytes[0] != 0x7F || bytes[1] != 'E' || bytes[2] != 'L' ||
        bytes[3] != 'F')
        return Kind::NOT_AN_EXECUTABLE;
    const uint8_t data = bytes[ELF_DATA_OFFSET];
    // An unknown data encoding means the header is not a valid ELF one at all, so it is no
    // executable rather than the wrong architecture.
    if (data != ELF_DATA_LITTLE_ENDIAN && data != ELF_DATA_BIG_ENDIAN)
        return Kind::NOT_AN_EXECUTABLE;
    // Only after this test are the machine and type words known to be little-endian, which is what
    // readUint16LE assumes.
    if (bytes[ELF_CLASS_OFFSET] != ELF_CLASS_64 || data != ELF_DATA_LITTLE_ENDIAN)
        return Kind::WRONG_ARCHITECTURE;
    if (readUint16LE(bytes + ELF_MACHINE_OFFSET) != ELF_MACHINE_X86_64)
        return Kind::WRONG_ARCHITECTURE;
    // Object files and core dumps of this machine are no modules at all.
    const uint16_t type = readUint16LE(bytes + ELF_TYPE_OFFSET);
    return type == ELF_TYPE_SHARED_OBJECT || type == ELF_TYPE_EXECUTABLE ? Kind::SUITABLE
                                                                          : Kind::NOT_AN_EXECUTABLE;
}

uint16_t getImageFileMachineForBinary(const base::core::String& path)
{
    base::core::SmartPtr<base::core::FileInputStream> in(
        new base::core::FileInputStream(path, nullptr));
    uint8_t dosHeader[DOS_HEADER_BYTES];
    in->readFully(dosHeader, sizeof dosHeader);
    if (readUint16LE(dosHeader) != 0x5A4D)
        throw base::core::IOException("dosHeader.e_magic != IMAGE_DOS_SIGNATURE");
    // Bytes 60 to 63 are put together little-endian. A value with the top bit set turns negative
    // as int32 and is caught by the check below.
    const int32_t ntOffset = static_cast<int32_t>(
        static_cast<uint32_t>(dosHeader[DOS_NT_HEADERS_OFFSET]) |
        (static_cast<uint32_t>(dosHeader[DOS_NT_HEADERS_OFFSET + 1]) << 8) |
        (static_cast<uint32_t>(dosHeader[DOS_NT_HEADERS_OFFSET + 2]) << 16) |
        (static_cast<uint32_t>(dosHeader[DOS_NT_HEADERS_OFFSET + 3]) << 24));
    // The offset comes from the file: one that points back into the DOS header would make the
    // skip below a huge unsigned number.
    if (ntOffset < static_cast<int32_t>(DOS_HEADER_BYTES))
        throw base::core::IOException("e_lfanew points into the DOS header");
    // The 64 DOS-header bytes are already consumed, so the skip is measured from there. An offset
    // of 128 skips 64 bytes.
    in->skip(static_cast<uint64_t>(ntOffset) - DOS_HEADER_BYTES);
    uint8_t ntHeaders[NT_HEADERS_BYTES];
    in->readFully(ntHeaders, sizeof ntHeaders);
    in->close();
    // The machine word sits 4 bytes into the NT headers just read.
    return readUint16LE(ntHeaders + NT_MACHINE_OFFSET);
}
