#include "base/core/platform/posix/PosixCrashDump.h"

#include <elf.h>
#include <execinfo.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstddef>
#include <cstring>

namespace base::core::platform {

namespace {

constexpr int kMaximumFrames = 128;
constexpr size_t kMaximumSymbolName = 512;
// The module map is read whole before the stack is resolved against it. Kept in static
// storage: a handler may run on a 64 KB signal stack, and pages never touched cost nothing.
constexpr size_t kModuleMapCapacity = 4u << 20;
char gModuleMap[kModuleMapCapacity];

// Buffered output to a descriptor with write(2) only; remembers whether any write failed.
class DumpWriter {
public:
    explicit DumpWriter(int file) noexcept : mFile(file) {}
    ~DumpWriter() { flush(); }
    DumpWriter(const DumpWriter&) = delete;
    DumpWriter& operator=(const DumpWriter&) = delete;

    DumpWriter& text(const char* value) noexcept { return bytes(value, ::strlen(value)); }
    DumpWriter& bytes(const char* value, size_t count) noexcept {
        for (size_t i = 0; i < count; ++i) {
            if (mLength == sizeof mBuffer) flush();
            mBuffer[mLength++] = value[i];
        }
        return *this;
    }
    DumpWriter& hex(uint64_t value, int digits) noexcept {
        static constexpr char kDigits[] = "0123456789ABCDEF";
        char out[16];
        if (digits < 1) digits = 1;
        if (digits > 16) digits = 16;
        // Minimum width digits, more where the value needs them.
        int count = 0;
        for (uint64_t rest = value; rest != 0 && count < 16; rest >>= 4) ++count;
        if (count < digits) count = digits;
        for (int i = count - 1; i >= 0; --i, value >>= 4) out[i] = kDigits[value & 0xF];
        return bytes(out, static_cast<size_t>(count));
    }
    DumpWriter& decimal(long value) noexcept {
        char digits[24];
        int count = 0;
        unsigned long magnitude = value < 0 ? 0UL - static_cast<unsigned long>(value) : static_cast<unsigned long>(value);
        do {
            digits[count++] = static_cast<char>('0' + magnitude % 10);
            magnitude /= 10;
        } while (magnitude != 0);
        if (value < 0) text("-");
        while (count > 0) bytes(&digits[--count], 1);
        return *this;
    }
    bool failed() const noexcept { return mFailed; }
    void flush() noexcept {
        size_t done = 0;
        while (done < mLength && !mFailed) {
            const ssize_t written = ::write(mFile, mBuffer + done, mLength - done);
            if (written < 0 && errno == EINTR) continue;
            if (written <= 0) mFailed = true;
            else done += static_cast<size_t>(written);
        }
        mLength = 0;
    }

private:
    int mFile;
    char mBuffer[4096];
    size_t mLength = 0;
    bool mFailed = false;
};

size_t readModuleMap() noexcept {
    const int maps = ::open("/proc/self/maps", O_RDONLY | O_CLOEXEC);
    if (maps < 0) return 0;
    size_t length = 0;
    while (length < kModuleMapCapacity) {
        const ssize_t got = ::read(maps, gModuleMap + length, kModuleMapCapacity - length);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        length += static_cast<size_t>(got);
    }
    ::close(maps);
    return length;
}

// One line of the module map: "start-end perms offset dev inode [path]".
struct MapLine {
    uint64_t start = 0;
    uint64_t end = 0;
    uint64_t offset = 0;
    const char* path = nullptr;  // not terminated; null for anonymous mappings
    size_t pathLength = 0;
};

const char* parseHex(const char* at, const char* end, uint64_t& value) noexcept {
    value = 0;
    for (; at < end; ++at) {
        const char c = *at;
        int digit;
        if (c >= '0' && c <= '9') digit = c - '0';
        else if (c >= 'a' && c <= 'f') digit = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F') digit = c - 'A' + 10;
        else break;
        value = value << 4 | static_cast<uint64_t>(digit);
    }
    return at;
}

const char* skipField(const char* at, const char* end) noexcept {
    while (at < end && *at != ' ') ++at;
    while (at < end && *at == ' ') ++at;
    return at;
}

bool parseMapLine(const char* line, const char* end, MapLine& out) noexcept {
    const char* at = parseHex(line, end, out.start);
    if (at >= end || *at != '-') return false;
    at = parseHex(at + 1, end, out.end);
    at = skipField(at, end);  // to perms
    at = skipField(at, end);  // to offset
    parseHex(at, end, out.offset);
    at = skipField(at, end);  // to dev
    at = skipField(at, end);  // to inode
    at = skipField(at, end);  // to path
    out.path = nullptr;
    out.pathLength = 0;
    if (at < end && *at == '/') {
        out.path = at;
        out.pathLength = static_cast<size_t>(end - at);
    }
    return true;
}

// Calls visit(line) for each parsed line of the map until it answers false.
template <typename Visit>
void forEachMapLine(size_t length, Visit visit) noexcept {
    const char* at = gModuleMap;
    const char* const end = gModuleMap + length;
    while (at < end) {
        const char* lineEnd = static_cast<const char*>(::memchr(at, '\n', static_cast<size_t>(end - at)));
        if (lineEnd == nullptr) lineEnd = end;
        MapLine line;
        if (parseMapLine(at, lineEnd, line) && !visit(line)) return;
        at = lineEnd + 1;
    }
}

// The module that holds address: its path and its load base (the start of its mapping at
// file offset 0). False for addresses outside every file mapping.
bool findModule(size_t mapLength, uint64_t address, MapLine& module, uint64_t& base) noexcept {
    bool found = false;
    forEachMapLine(mapLength, [&](const MapLine& line) {
        if (line.path != nullptr && address >= line.start && address < line.end) {
            module = line;
            found = true;
            return false;
        }
        return true;
    });
    if (!found) return false;
    base = module.start - module.offset;
    forEachMapLine(mapLength, [&](const MapLine& line) {
        if (line.offset == 0 && line.pathLength == module.pathLength &&
            ::memcmp(line.path, module.path, line.pathLength) == 0) {
            base = line.start;
            return false;
        }
        return true;
    });
    return true;
}

}  // namespace

bool findModuleSymbol(const char* path, uint64_t relative, uint64_t absolute, char* name, size_t nameCapacity,
                      uint64_t& symbolOffset) noexcept {
    // Non-blocking: a FIFO put in place of a module would make the open wait for a writer
    // for ever, inside the crash handler. Only a regular file is mapped.
    const int file = ::open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (file < 0) return false;
    struct stat status {};
    if (::fstat(file, &status) != 0 || !S_ISREG(status.st_mode) ||
        status.st_size < static_cast<off_t>(sizeof(Elf64_Ehdr))) {
        ::close(file);
        return false;
    }
    const size_t size = static_cast<size_t>(status.st_size);
    void* mapped = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, file, 0);
    ::close(file);
    if (mapped == MAP_FAILED) return false;
    const auto* bytes = static_cast<const unsigned char*>(mapped);
    const auto inside = [size](uint64_t offset, uint64_t count) { return offset <= size && count <= size - offset; };
    // The file places its tables at any offset it likes, aligned or not: every header and
    // symbol is copied out before a field of it is read.
    const auto sectionAt = [&](uint64_t offset, uint32_t index) {
        Elf64_Shdr section;
        ::memcpy(&section, bytes + offset + uint64_t{index} * sizeof section, sizeof section);
        return section;
    };

    bool found = false;
    Elf64_Ehdr header;
    ::memcpy(&header, bytes, sizeof header);
    // Symbols of a program linked at a fixed address hold absolute addresses.
    if (header.e_type == ET_EXEC) relative = absolute;
    if (::memcmp(header.e_ident, ELFMAG, SELFMAG) == 0 && header.e_ident[EI_CLASS] == ELFCLASS64 &&
        header.e_shentsize == sizeof(Elf64_Shdr) &&
        inside(header.e_shoff, uint64_t{header.e_shnum} * sizeof(Elf64_Shdr))) {
        for (const uint32_t wanted : {uint32_t{SHT_SYMTAB}, uint32_t{SHT_DYNSYM}}) {
            for (uint16_t s = 0; s < header.e_shnum && !found; ++s) {
                const Elf64_Shdr table = sectionAt(header.e_shoff, s);
                if (table.sh_type != wanted || table.sh_link >= header.e_shnum ||
                    table.sh_entsize != sizeof(Elf64_Sym) || !inside(table.sh_offset, table.sh_size)) {
                    continue;
                }
                const Elf64_Shdr strings = sectionAt(header.e_shoff, table.sh_link);
                if (!inside(strings.sh_offset, strings.sh_size)) continue;
                const uint64_t count = table.sh_size / sizeof(Elf64_Sym);
                bool any = false;
                Elf64_Sym best{};
                for (uint64_t i = 0; i < count; ++i) {
                    Elf64_Sym symbol;
                    ::memcpy(&symbol, bytes + table.sh_offset + i * sizeof symbol, sizeof symbol);
                    if (ELF64_ST_TYPE(symbol.st_info) != STT_FUNC || symbol.st_value == 0) continue;
                    if (relative < symbol.st_value) continue;
                    if (symbol.st_size != 0 && relative >= symbol.st_value + symbol.st_size) continue;
                    if (!any || symbol.st_value > best.st_value) best = symbol;
                    any = true;
                }
                if (!any || best.st_name >= strings.sh_size) continue;
                const char* text = reinterpret_cast<const char*>(bytes + strings.sh_offset + best.st_name);
                const size_t available = static_cast<size_t>(strings.sh_size - best.st_name);
                size_t length = 0;
                while (length < available && length + 1 < nameCapacity && text[length] != '\0') {
                    const char c = text[length];
                    name[length++] = c > ' ' && c < 0x7F ? c : '?';
                }
                name[length] = '\0';
                symbolOffset = relative - best.st_value;
                found = length > 0;
            }
            if (found) break;
        }
    }
    ::munmap(mapped, size);
    return found;
}

namespace {

void writeFrame(DumpWriter& out, size_t mapLength, int index, uint64_t address, bool returnAddress) noexcept {
    out.text("#").decimal(index).text(" 0x").hex(address, 16);
    MapLine module;
    uint64_t base = 0;
    // A return address points after its call: the call itself belongs to the caller, so the
    // look-up uses the byte before it.
    const uint64_t lookup = returnAddress && address > 0 ? address - 1 : address;
    if (findModule(mapLength, lookup, module, base)) {
        char path[PATH_MAX];
        const size_t length = module.pathLength < sizeof path - 1 ? module.pathLength : sizeof path - 1;
        ::memcpy(path, module.path, length);
        path[length] = '\0';
        out.text(" ").text(path).text("+0x").hex(address - base, 1);
        char name[kMaximumSymbolName];
        uint64_t symbolOffset = 0;
        if (findModuleSymbol(path, lookup - base, lookup, name, sizeof name, symbolOffset)) {
            out.text(" ").text(name).text("+0x").hex(symbolOffset + (lookup != address ? 1 : 0), 1);
        }
    } else {
        out.text(" ?");
    }
    out.text("\n");
}

}  // namespace

void prepareCrashDump() noexcept {
    void* frames[2];
    ::backtrace(frames, 2);
}

bool writeCrashDump(int file, const CrashReportPlan& plan, uint32_t code, uint64_t address,
                    uint64_t faultPc) noexcept {
    void* frames[kMaximumFrames];
    const int frameCount = ::backtrace(frames, kMaximumFrames);
    const size_t mapLength = readModuleMap();

    DumpWriter out(file);
    out.text("Crash dump\nApplication: ").text(plan.applicationName.c_str());
    out.text("\nProcess: ").decimal(static_cast<long>(::getpid()));
    out.text("\nThread: ").decimal(static_cast<long>(::syscall(SYS_gettid)));
    out.text("\nExceptionCode:0x").hex(code, 8);
    out.text("\nExceptionAddress:0x").hex(address, 16);
    out.text("\n\nStack of the crashing thread:\n");

    // The walk starts inside this handler; the faulting frame follows the signal trampoline.
    // Without a signal context (an abort) the frames from the caller on are shown.
    int first = frameCount > 1 ? 1 : 0;
    if (faultPc != 0) {
        for (int i = 0; i < frameCount; ++i) {
            if (reinterpret_cast<uint64_t>(frames[i]) == faultPc) {
                first = i;
                break;
            }
        }
    }
    int index = 0;
    for (int i = first; i < frameCount; ++i, ++index) {
        const uint64_t frame = reinterpret_cast<uint64_t>(frames[i]);
        writeFrame(out, mapLength, index, frame, !(faultPc != 0 && frame == faultPc && i == first));
    }

    out.text("\nModule map:\n");
    out.bytes(gModuleMap, mapLength);
    if (mapLength == kModuleMapCapacity) out.text("\n(module map cut at its capacity)\n");
    out.flush();
    return !out.failed();
}

}  // namespace base::core::platform
