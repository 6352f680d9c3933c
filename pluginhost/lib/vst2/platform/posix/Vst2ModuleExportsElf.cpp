// The ELF reader behind vst2ModuleExportsEntry. Every offset and size comes from the file and is
// checked against the file's length before it is used; the tables read are bounded, so a damaged
// or hostile file costs at most one bounded read and answers false. The file is opened without
// blocking and must be a regular file: a FIFO or a device named like a module would otherwise
// stop the folder search that asks about it (opening a FIFO waits for a writer).

#include <elf.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "base/core/FileNameEncoding.h"
#include "vst2/Vst2ModuleExports.h"

namespace {

// The descriptor of the probed file, closed with the probe.
class ProbedFile
{
public:
    explicit ProbedFile(const std::string& path)
        : mDescriptor(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY))
    {
    }
    ~ProbedFile()
    {
        if (mDescriptor >= 0)
            ::close(mDescriptor);
    }
    ProbedFile(const ProbedFile&) = delete;
    ProbedFile& operator=(const ProbedFile&) = delete;

    // A regular file that could be opened; its length then.
    bool isRegularFile(uint64_t& length) const
    {
        struct stat info;
        if (mDescriptor < 0 || ::fstat(mDescriptor, &info) != 0 || !S_ISREG(info.st_mode) ||
            info.st_size < 0)
            return false;
        length = static_cast<uint64_t>(info.st_size);
        return true;
    }

    // Exactly size bytes at offset, or false (a file that shrank under the probe included).
    bool readAt(uint64_t offset, void* buffer, uint64_t size) const
    {
        auto* bytes = static_cast<char*>(buffer);
        while (size > 0) {
            const ssize_t count = ::pread(mDescriptor, bytes, size, static_cast<off_t>(offset));
            if (count < 0 && errno == EINTR)
                continue;
            if (count <= 0)
                return false;
            bytes += count;
            offset += static_cast<uint64_t>(count);
            size -= static_cast<uint64_t>(count);
        }
        return true;
    }

private:
    const int mDescriptor;
};

// The dynamic symbol and string tables of a plug-in are a few kilobytes to a few megabytes.
constexpr uint64_t kMaxTableBytes = uint64_t{64} << 20;
constexpr uint32_t kMaxSections = 65535;

bool fits(uint64_t offset, uint64_t size, uint64_t fileLength)
{
    return offset <= fileLength && size <= fileLength - offset;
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
    // The bytes the folder listing decoded the name from; a text that names no file (a NUL
    // inside, a value beyond Unicode) is refused instead of reaching another one.
    std::string path;
    if (!base::core::FileNameEncoding::encode(nativePath, path) ||
        path.find('\0') != std::string::npos)
        return false;
    const ProbedFile in(path);
    uint64_t length = 0;
    if (!in.isRegularFile(length))
        return false;
    Elf64_Ehdr header;
    if (length < sizeof(header) || !in.readAt(0, &header, sizeof(header)))
        return false;
    if (std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 || header.e_ident[EI_CLASS] != ELFCLASS64 ||
        header.e_ident[EI_DATA] != ELFDATA2LSB || header.e_shentsize != sizeof(Elf64_Shdr) ||
        header.e_shnum == 0 || header.e_shnum > kMaxSections)
        return false;
    const uint64_t sectionTableBytes = uint64_t{header.e_shnum} * sizeof(Elf64_Shdr);
    if (!fits(header.e_shoff, sectionTableBytes, length))
        return false;
    std::vector<Elf64_Shdr> sections(header.e_shnum);
    if (!in.readAt(header.e_shoff, sections.data(), sectionTableBytes))
        return false;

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
        if (!table.empty() &&
            !in.readAt(symbols.sh_offset, table.data(), table.size() * sizeof(Elf64_Sym)))
            return false;
        if (!strings.empty() && !in.readAt(stringTable.sh_offset, strings.data(), strings.size()))
            return false;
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
