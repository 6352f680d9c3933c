#pragma once

// Headers of executable files for other platforms and processors, written byte by byte, so
// module-loading tests need no foreign toolchain. Each is padded to 64 bytes.

#include <cstdint>
#include <string>

namespace plugin_test {

enum : uint16_t
{
    ELF_MACHINE_386 = 3,
    ELF_MACHINE_X86_64 = 62,
    ELF_MACHINE_AARCH64 = 183,
};

// An ELF identification plus object type and machine. elfClass 1 = 32-bit, 2 = 64-bit;
// data 1 = little-endian, 2 = big-endian (type and machine are written in that order).
inline std::string elfHeader(uint8_t elfClass, uint8_t data, uint16_t type, uint16_t machine)
{
    std::string bytes = {'\x7f', 'E', 'L', 'F', static_cast<char>(elfClass), static_cast<char>(data), 1};
    bytes.resize(16, '\0');
    auto put16 = [&](uint16_t value) {
        if (data == 2) {
            bytes.push_back(static_cast<char>(value >> 8));
            bytes.push_back(static_cast<char>(value & 0xFF));
        } else {
            bytes.push_back(static_cast<char>(value & 0xFF));
            bytes.push_back(static_cast<char>(value >> 8));
        }
    };
    put16(type);
    put16(machine);
    bytes.resize(64, '\0');
    return bytes;
}

inline std::string sharedObjectHeader(uint8_t elfClass, uint8_t data, uint16_t machine)
{
    return elfHeader(elfClass, data, 3, machine);
}

// A Windows module: DOS header ("MZ", NT headers at ntOffset) followed by "PE\0\0" and the
// COFF machine word, padded to hold the 264 bytes of 64-bit NT headers (an offset outside
// 64..4096 gives the DOS header alone).
inline std::string peFile(uint16_t machine, int32_t ntOffset = 128)
{
    std::string bytes(64, '\0');
    bytes[0] = 'M';
    bytes[1] = 'Z';
    for (int i = 0; i < 4; ++i)
        bytes[60 + i] = static_cast<char>((static_cast<uint32_t>(ntOffset) >> (8 * i)) & 0xFF);
    if (ntOffset >= 64 && ntOffset <= 4096) {
        bytes.resize(static_cast<size_t>(ntOffset), '\0');
        bytes += std::string("PE\0\0", 4);
        bytes.push_back(static_cast<char>(machine & 0xFF));
        bytes.push_back(static_cast<char>(machine >> 8));
        bytes.resize(static_cast<size_t>(ntOffset) + 264, '\0');
    }
    return bytes;
}

}  // namespace plugin_test
