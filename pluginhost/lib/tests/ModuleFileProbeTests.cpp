/*
 * Checks how ModuleFileProbe::classify sorts the first bytes of a module into suitable, not an
 * executable, or wrong architecture, and how getImageFileMachineForBinary reads the machine field
 * of a Windows module from disk. ElfFixtures builds the headers, and each module is written into a
 * TemporaryFolder before it is read back by path. One test feeds exact-size buffers, so a
 * sanitizer run exposes any read past the given count.
 */
#include <gtest/gtest.h>

#include <string>

#include "base/core/Exception.h"
#include "plugin/ModuleFileProbe.h"
#include "support/ElfFixtures.h"
#include "support/TemporaryFolder.h"

namespace {

using namespace plugin_test;
using Kind = ModuleFileProbe::Kind;
using zelvor_test::TemporaryFolder;

Kind classify(const std::string& bytes)
{
    // The string's size, not a terminator, bounds the bytes, so headers full of zero bytes keep
    // their whole length.
    return ModuleFileProbe::classify(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}

TEST(ModuleFileProbe, ClassifiesHeaders)
{
    const std::string good = sharedObjectHeader(2, 1, ELF_MACHINE_X86_64);
    // The rows pin down the borders between kinds: exactly HEADER_BYTES bytes suffice and one
    // fewer does not; object files and core dumps are not executables; 32-bit, big-endian and
    // non-x86-64 headers, and anything starting with "MZ", are the wrong architecture; an invalid
    // byte-order field is not an executable, but an invalid class is the wrong architecture.
    const struct
    {
        const char* what;
        std::string bytes;
        Kind expected;
    } cases[] = {
        {"x86-64 shared object", good, Kind::SUITABLE},
        {"x86-64 executable", elfHeader(2, 1, 2, ELF_MACHINE_X86_64), Kind::SUITABLE},
        {"header only", good.substr(0, ModuleFileProbe::HEADER_BYTES), Kind::SUITABLE},
        {"one byte short", good.substr(0, ModuleFileProbe::HEADER_BYTES - 1), Kind::NOT_AN_EXECUTABLE},
        {"x86-64 object file", elfHeader(2, 1, 1, ELF_MACHINE_X86_64), Kind::NOT_AN_EXECUTABLE},
        {"x86-64 core dump", elfHeader(2, 1, 4, ELF_MACHINE_X86_64), Kind::NOT_AN_EXECUTABLE},
        {"32-bit i386", sharedObjectHeader(1, 1, ELF_MACHINE_386), Kind::WRONG_ARCHITECTURE},
        {"32-bit class, x86-64 machine", sharedObjectHeader(1, 1, ELF_MACHINE_X86_64), Kind::WRONG_ARCHITECTURE},
        {"aarch64", sharedObjectHeader(2, 1, ELF_MACHINE_AARCH64), Kind::WRONG_ARCHITECTURE},
        {"big-endian", sharedObjectHeader(2, 2, ELF_MACHINE_X86_64), Kind::WRONG_ARCHITECTURE},
        {"invalid byte order", sharedObjectHeader(2, 0, ELF_MACHINE_X86_64), Kind::NOT_AN_EXECUTABLE},
        {"invalid class", sharedObjectHeader(0, 1, ELF_MACHINE_X86_64), Kind::WRONG_ARCHITECTURE},
        {"Windows x64 module", peFile(0x8664), Kind::WRONG_ARCHITECTURE},
        {"MZ alone", "MZ", Kind::WRONG_ARCHITECTURE},
        {"M alone", "M", Kind::NOT_AN_EXECUTABLE},
        {"text", "#!/bin/sh\necho hello\n", Kind::NOT_AN_EXECUTABLE},
        {"empty", "", Kind::NOT_AN_EXECUTABLE},
        {"ELF magic alone", "\x7f" "ELF", Kind::NOT_AN_EXECUTABLE},
    };
    for (const auto& c : cases)
        EXPECT_EQ(classify(c.bytes), c.expected) << c.what;
}

TEST(ModuleFileProbe, ReadsNothingBeyondTheCountItIsGiven)
{
    // An exact-size heap block: ASan reports any read past it.
    const std::string header = sharedObjectHeader(2, 1, ELF_MACHINE_X86_64);
    // Counts run from zero through HEADER_BYTES inclusive, covering every truncation and the full
    // header; the verdict is ignored because only the reads are under test.
    for (size_t count = 0; count <= ModuleFileProbe::HEADER_BYTES; ++count) {
        // A zero count still gets a one-byte block, so classify receives a real pointer together
        // with a count of zero.
        std::unique_ptr<uint8_t[]> bytes(new uint8_t[count == 0 ? 1 : count]);
        std::copy_n(header.data(), count, bytes.get());
        ModuleFileProbe::classify(bytes.get(), count);
    }
}

TEST(ImageFileMachine, ReadsTheMachineOfWindowsModules)
{
    TemporaryFolder folder;
    const struct
    {
        const char* what;
        std::string bytes;
        uint16_t machine;
    } cases[] = {
        {"x64", peFile(0x8664), 0x8664},
        {"ARM64X", peFile(0xA64E), 0xA64E},
        {"i386", peFile(0x014C), 0x014C},
        {"NT headers right after the DOS header", peFile(0x014C, 64), 0x014C},
    };
    // Every case rewrites the same module.dll; the last row puts the NT headers at offset 64,
    // immediately after the DOS header.
    for (const auto& c : cases) {
        TemporaryFolder::writeFile(folder / "module.dll", c.bytes);
        EXPECT_EQ(getImageFileMachineForBinary((folder / "module.dll").c_str()), c.machine) << c.what;
    }
}

TEST(ImageFileMachine, MalformedFilesThrow)
{
    TemporaryFolder folder;
    auto machineOf = [&](const std::string& bytes) {
        TemporaryFolder::writeFile(folder / "module.dll", bytes);
        return getImageFileMachineForBinary((folder / "module.dll").c_str());
    };
    // Shorter than the DOS header.
    EXPECT_THROW(machineOf(std::string(63, 'M')), base::core::EOSException);
    // No "MZ".
    try {
        // 64 bytes make a whole DOS header without the "MZ" signature, which must raise an
        // IOException with exactly this message; FAIL reports the case where nothing is thrown.
        machineOf(std::string(64, 'x'));
        FAIL() << "accepted";
    } catch (const base::core::IOException& e) {
        EXPECT_EQ(e.getMessage(), base::core::String("dosHeader.e_magic != IMAGE_DOS_SIGNATURE"));
    }
    // NT headers cut short.
    EXPECT_THROW(machineOf(peFile(0x8664).substr(0, 300)), base::core::EOSException);
    // NT headers said to lie far beyond the end, or back inside the DOS header.
    EXPECT_THROW(machineOf(peFile(0x8664, 0x7FFFFFFF).substr(0, 64)), base::core::EOSException);
    // An NT-header offset of 8 points back into the DOS header and -1 is negative; both must raise
    // an IOException, unlike the truncations above, which end in EOSException.
    EXPECT_THROW(machineOf(peFile(0x8664, 8)), base::core::IOException);
    EXPECT_THROW(machineOf(peFile(0x8664, -1)), base::core::IOException);
    // A file that is not there.
    EXPECT_THROW(getImageFileMachineForBinary((folder / "none.dll").c_str()), base::core::IOException);
}

}  // namespace
