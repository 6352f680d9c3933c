// The ELF reader behind vst2ModuleExportsEntry. Every offset and size comes from the file and is
// checked against the file's length before it is used; the tables read are bounded, so a damaged
// or hostile file costs at most one bounded read and answers false. The base library's file
// stream never waits on what it opens and refuses what is no regular file, so a FIFO named like
// a module cannot stop the folder search that asks about it.

#include <elf.h>

#include <cstring>
#include <vector>

#include "base/core/Exception.h"
#include "base/core/FileInputStream.h"
#include "vst2/Vst2ModuleExports.h"

namespace {

// The dynamic symbol and string tables of a plug-in are a few kilobytes to a few megabytes.
constexpr uint64_t kMaxTableBytes = uint64_t{64} << 20;
constexpr uint32_t kMaxSections = 65535;

bool fits(uint64_t offset, uint64_t size, uint64_t fileLength)
{
    return offset <= fileLength && size <= fileLength - offset;
}

bool readAt(base::core::FileInputStream& in, uint64_t offset, void* buffer, uint64_t size)
{
    in.seek(offset);
    in.readFully(buffer, size);
    return true;
}

bool isEntryName(const std::vector<char>& strings, uint32_t nameOffset)
{
    if (nameOffset >= strings.size())
        return false;
    const char* name = strings.data() + nameOffset;
    const size_t room = strings.size() - nameOffset;
    // The name must end inside the table.
    if (std::memchr(name, '\0', room) == nullptr)
        return false;
    return std::strcmp(name, "VSTPluginMain") == 0 || std::strcmp(name, "main") == 0;
}

bool scan(const base::core::String& nativePath)
{
    base::core::FileInputStream in(nativePath, nullptr);
    const uint64_t length = in.getLength();
    Elf64_Ehdr header;
    if (length < sizeof(header))
        return false;
    readAt(in, 0, &header, sizeof(header));
    if (std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 || header.e_ident[EI_CLASS] != ELFCLASS64 ||
        header.e_ident[EI_DATA] != ELFDATA2LSB || header.e_shentsize != sizeof(Elf64_Shdr) ||
        header.e_shnum == 0 || header.e_shnum > kMaxSections)
        return false;
    const uint64_t sectionTableBytes = uint64_t{header.e_shnum} * sizeof(Elf64_Shdr);
    if (!fits(header.e_shoff, sectionTableBytes, length))
        return false;
    std::vector<Elf64_Shdr> sections(header.e_shnum);
    readAt(in, header.e_shoff, sections.data(), sectionTableBytes);

    for (const Elf64_Shdr& symbols : sections) {
        if (symbols.sh_type != SHT_DYNSYM)
            continue;
        if (symbols.sh_link >= sections.size() || symbols.sh_entsize != sizeof(Elf64_Sym) ||
            symbols.sh_size > kMaxTableBytes || !fits(symbols.sh_offset, symbols.sh_size, length))
            return false;
        const Elf64_Shdr& stringTable = sections[symbols.sh_link];
        if (stringTable.sh_type != SHT_STRTAB || stringTable.sh_size > kMaxTableBytes ||
            !fits(stringTable.sh_offset, stringTable.sh_size, length))
            return false;
        std::vector<Elf64_Sym> table(symbols.sh_size / sizeof(Elf64_Sym));
        std::vector<char> strings(stringTable.sh_size);
        if (!table.empty())
            readAt(in, symbols.sh_offset, table.data(), table.size() * sizeof(Elf64_Sym));
        if (!strings.empty())
            readAt(in, stringTable.sh_offset, strings.data(), strings.size());
        for (const Elf64_Sym& symbol : table) {
            const unsigned type = ELF64_ST_TYPE(symbol.st_info);
            const unsigned binding = ELF64_ST_BIND(symbol.st_info);
            if (symbol.st_shndx == SHN_UNDEF || (type != STT_FUNC && type != STT_GNU_IFUNC) ||
                (binding != STB_GLOBAL && binding != STB_WEAK) ||
                ELF64_ST_VISIBILITY(symbol.st_other) == STV_HIDDEN)
                continue;
            if (isEntryName(strings, symbol.st_name))
                return true;
        }
        return false;
    }
    return false;
}

}  // namespace

bool vst2ModuleExportsEntry(const base::core::String& nativePath) noexcept
{
    try {
        return scan(nativePath);
    } catch (...) {
        // Unreadable, vanished or shorter than its tables say: not a plug-in we can tell.
        return false;
    }
}
