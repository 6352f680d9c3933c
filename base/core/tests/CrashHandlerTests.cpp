/*
 * Tests the crash reporting of base::core in two ways: pure helpers (crashInfoPath,
 * formatCrashInformation, exceptionCodeForSignal, findModuleSymbol) are called directly, while
 * real crashes happen in child processes started through ChildMode. The child mode crashHandlerOn
 * sends its standard output to a file, sets or leaves unset CRASHTEST_CRASH_DUMP_FILE, installs
 * the handler through applicationStarting and then performs one chosen action. The parent fixture
 * then reads back everything the child left in its TemporaryFolder: the exit status, the log, the
 * dump and the ".info" file. A crashing child is expected to end with 128 plus the signal number,
 * so the handler reports and the process still dies of the signal.
 */
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <elf.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <ostream>
#include <string>

#include "base/core/Application.h"
#include "base/core/CrashHandler.h"
#include "base/core/Debug.h"
#include "base/core/SmartPtr.h"
#include "base/core/String.h"
#include "base/core/Thread.h"
#include "base/core/platform/CrashSignals.h"
#include "base/core/platform/posix/PosixCrashDump.h"
#include "support/ChildMode.h"
#include "support/FifoReaderProbe.h"
#include "support/TemporaryFolder.h"

using base::core::String;
using zelvor_test::ChildMode;
using zelvor_test::TemporaryFolder;

namespace {

// One row of the parameterised crashInfoPath test; name only becomes the test's suffix through the
// lambda given to INSTANTIATE_TEST_SUITE_P.
struct InfoPathCase {
    const char* name;
    const char* crashPath;
    const char* infoPath;
};

// googletest finds this overload by argument-dependent lookup and uses it to print the parameter
// in failure messages, showing only the crash path.
void PrintTo(const InfoPathCase& c, std::ostream* os) { *os << '"' << c.crashPath << '"'; }


class CrashInfoPathTest : public testing::TestWithParam<InfoPathCase> {};

TEST_P(CrashInfoPathTest, ReplacesTheExtension) {
    EXPECT_EQ(base::core::crashInfoPath(String(GetParam().crashPath)).toUtf8(), GetParam().infoPath);
}

// The rows pin down the rule: the last dot after the last '/' starts the extension, even a leading
// one ("/tmp/.hidden" gives "/tmp/.info"), and ".info" is appended when there is none. A backslash
// is not a separator, so in "C:\\a.b\\dump" the dot inside "a.b" is taken as the extension and
// everything after it is dropped.
INSTANTIATE_TEST_SUITE_P(Cases, CrashInfoPathTest,
                         testing::Values(
                             // An absolute path stays absolute.
                             InfoPathCase{"Absolute", "/var/crash/host.mdmp", "/var/crash/host.info"},
                             InfoPathCase{"DotInFolderOnly", "/var/crash.d/dump", "/var/crash.d/dump.info"},
                             InfoPathCase{"Relative", "APP.mdmp", "APP.info"},
                             InfoPathCase{"NoExtension", "dump", "dump.info"},
                             InfoPathCase{"HiddenFile", "/tmp/.hidden", "/tmp/.info"},
                             InfoPathCase{"DotBeforeBackslash", "C:\\a.b\\dump", "C:\\a.info"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(CrashInformationTest, NamesCodeAndAddressWithFixedWidths) {
    // The code is printed as 8 hex digits and the address is zero-padded to 16, with line feeds
    // between the three parts and none at the end.
    EXPECT_EQ(base::core::formatCrashInformation(0xC0000005u, 0x401234u).toUtf8(),
              "Unhandled Exception\nExceptionCode:0xC0000005\nExceptionAddress:0x0000000000401234");
    // The buffer overload writes at most the given size: with 24 bytes the text is cut mid-word
    // and the call returns 24. The string is built with an explicit length because no terminating
    // zero fits in the buffer.
    char small[24];
    EXPECT_EQ(base::core::formatCrashInformation(small, sizeof small, 0xC0000420u, ~uint64_t{0}), sizeof small);
    EXPECT_EQ(std::string(small, sizeof small), "Unhandled Exception\nExce");
}

// The mapping depends on si_code as well as on the signal: SIGBUS gives different codes for
// BUS_ADRERR and BUS_ADRALN, and SIGFPE for an integer division and an invalid float operation.
TEST(CrashInformationTest, SignalsStandForWindowsExceptions) {
    using base::core::platform::exceptionCodeForSignal;
    EXPECT_EQ(exceptionCodeForSignal(SIGSEGV, SEGV_MAPERR), 0xC0000005u);
    EXPECT_EQ(exceptionCodeForSignal(SIGBUS, BUS_ADRERR), 0xC0000006u);
    EXPECT_EQ(exceptionCodeForSignal(SIGBUS, BUS_ADRALN), 0x80000002u);
    EXPECT_EQ(exceptionCodeForSignal(SIGILL, ILL_ILLOPC), 0xC000001Du);
    EXPECT_EQ(exceptionCodeForSignal(SIGFPE, FPE_INTDIV), 0xC0000094u);
    EXPECT_EQ(exceptionCodeForSignal(SIGFPE, FPE_FLTINV), 0xC0000090u);
    EXPECT_EQ(exceptionCodeForSignal(SIGABRT, SI_TKILL), 0xC0000409u);
}

// The child's log goes to a file so that the parent can still read it after the child has been
// killed by its signal.
void redirectStandardOutput(const char* path) {
    const int out = ::open(path, O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ::dup2(out, STDOUT_FILENO);
    ::close(out);
}

// The pointer is volatile so that the compiler cannot see it is null and drop or change the store
// in faultNow.
int* volatile gNowhere = nullptr;

// A real access violation; the sanitizers must let the system see it.
__attribute__((no_sanitize("address", "undefined"))) void faultNow() { *gNowhere = 1; }

// Recursion that only the end of the stack stops; each frame keeps a
// kilobyte so that the guard page is reached quickly.
__attribute__((noinline, no_sanitize("address", "undefined"))) int descend(volatile char* above, unsigned long depth) {
    // Both the volatile kilobyte and reading the caller's frame keep each frame alive and in
    // memory, so the recursion uses real stack space.
    volatile char frame[1024];
    frame[0] = above != nullptr ? above[0] : 1;
    if (depth == 0) return frame[0];
    // Adding frame[1] after the call keeps it from becoming a tail call, so the frames pile up
    // until the guard page is hit.
    return descend(frame, depth - 1) + frame[1];
}

// Overflows the stack of a thread other than the one that installed the handler.
class OverflowingThread : public base::core::Thread {
public:
    OverflowingThread() : Thread(String("Overflow")) {}
    // A depth of ~0UL is never reached in practice, so only the stack overflow ends the call. The
    // result goes to the volatile gSink so the call cannot be dropped.
    void run() override { gSink = descend(nullptr, ~0UL); }
    static inline volatile int gSink = 0;
};

// The program's frames below the module's faulting one.
__attribute__((noinline)) void callIntoCrashModule() {
    // ZELVOR_CRASH_TEST_MODULE is the module's path as given to the build. If loading or the
    // lookup fails the function simply returns, the child exits 0 and the test's exit-status check
    // fails.
    void* module = ::dlopen(ZELVOR_CRASH_TEST_MODULE, RTLD_NOW | RTLD_LOCAL);
    if (module == nullptr) return;
    auto* fault = reinterpret_cast<void (*)(int*)>(::dlsym(module, "crashTestModuleFault"));
    if (fault != nullptr) fault(gNowhere);
    // Code after the call keeps it from being a tail call, so this function's frame stays on the
    // stack and can appear in the dump's trace.
    asm volatile("" ::: "memory");
}

__attribute__((noinline)) void faultInLoadedModule() {
    callIntoCrashModule();
    asm volatile("" ::: "memory");
}

// args: output file, crash path ("-" to leave the variable unset), what to do
ZELVOR_CHILD_MODE(crashHandlerOn) {
    // The mode's own arguments start at argv[0]: the output file, then the crash path, then the
    // action.
    redirectStandardOutput(argv[0]);
    if (std::string(argv[1]) != "-") ::setenv("CRASHTEST_CRASH_DUMP_FILE", argv[1], 1);
    // The tests show that the application name gives both the variable CRASHTEST_CRASH_DUMP_FILE
    // and the default file CRASHTEST.mdmp.
    base::core::applicationStarting(String("CRASHTEST"), true, nullptr);
    const std::string action = argv[2];
    // Each action except "abort" is meant to end the process by a signal. An unknown action such
    // as "nothing" falls through and exits 0.
    if (action == "fault") faultNow();
    if (action == "fault-in-module") faultInLoadedModule();
    if (action == "overflow-in-thread") {
        const base::core::SmartPtr<OverflowingThread> thread(new OverflowingThread());
        thread->start();
        thread->join();
    }
    if (action == "abort") base::core::abortProcess(String("Illegal state: test"), "base/core/Here", 3);
    return 0;
}

class CrashHandlerTest : public testing::Test {
protected:
    int run(const std::string& crashPath, const std::string& action) {
        // Returns the child's exit status.
        return ChildMode::runAndWait(ChildMode::commandFor("crashHandlerOn", {folder / "out", crashPath, action}));
    }
    std::string out() const { return TemporaryFolder::readFile(folder / "out"); }

    TemporaryFolder folder;
};

bool hasLogLine(const std::string& text, const std::string& severity, const std::string& message) {
    // Matches the end of a log line, " APPNAME severity] message" followed by a line feed;
    // whatever comes before the application name is not checked.
    return text.find(" CRASHTEST " + severity + "] " + message + "\n") != std::string::npos;
}

TEST_F(CrashHandlerTest, WithoutTheVariableTheCrashPathIsTheDefault) {
    EXPECT_EQ(run("-", "nothing"), 0);
    EXPECT_TRUE(hasLogLine(out(), "warning", "Crash dump env var not set for CRASHTEST_CRASH_DUMP_FILE")) << out();
    EXPECT_TRUE(hasLogLine(out(), "info", "Crash dump will be written to file CRASHTEST.mdmp")) << out();
}

TEST_F(CrashHandlerTest, ABlankVariableCountsAsUnset) {
    // Blank text, here a space and a tab, is treated like an unset variable and gives the default
    // relative path.
    EXPECT_EQ(run(" \t", "nothing"), 0);
    EXPECT_TRUE(hasLogLine(out(), "info", "Crash dump will be written to file CRASHTEST.mdmp")) << out();
}

// The child process dies of the fault; its report is checked afterwards.
using CrashHandlerDeathTest = CrashHandlerTest;

TEST_F(CrashHandlerDeathTest, AFaultWritesTheDumpAndTheInformationFile) {
    const std::string crashPath = folder / "dumps.d/host.mdmp";
    ::mkdir((folder / "dumps.d").c_str(), 0755);

    EXPECT_EQ(run(crashPath, "fault"), 128 + SIGSEGV);

    const std::string info = TemporaryFolder::readFile(folder / "dumps.d/host.info");
    const std::string expectedStart = "Unhandled Exception\nExceptionCode:0xC0000005\nExceptionAddress:0x";
    ASSERT_EQ(info.rfind(expectedStart, 0), 0u) << info;
    EXPECT_EQ(info.size(), expectedStart.size() + 16) << "16 digits and no line end";

    const std::string printed = out();
    EXPECT_TRUE(hasLogLine(printed, "info", "Crash dump will be written to file " + crashPath)) << printed;
    EXPECT_TRUE(hasLogLine(printed, "warning", "crash dump created at: " + crashPath)) << printed;
    EXPECT_TRUE(hasLogLine(printed, "warning", "about to create crash info file: " + (folder / "dumps.d/host.info")))
        << printed;
    EXPECT_NE(printed.find(info + "\n"), std::string::npos) << printed;

    const std::string dump = TemporaryFolder::readFile(crashPath);
    EXPECT_EQ(dump.rfind("Crash dump\nApplication: CRASHTEST\n", 0), 0u) << dump;
    // The dump repeats the information text without its first line, so its code and address match
    // the ".info" file.
    EXPECT_NE(dump.find(info.substr(std::string("Unhandled Exception\n").size())), std::string::npos) << dump;
    struct stat status {};
    ASSERT_EQ(::stat(crashPath.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0600u) << "the dump tells of the process's memory: owner only";
    ASSERT_EQ(::stat((folder / "dumps.d/host.info").c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0600u) << "the information file too";
}

mode_t modeOf(const std::string& path) {
    struct stat status {};
    return ::lstat(path.c_str(), &status) == 0 ? status.st_mode : 0;
}

// Someone who may write to the crash folder cannot aim the report at another file of this
// user, nor read it through a file made beforehand.
TEST_F(CrashHandlerDeathTest, TheReportFilesAreOwnerOnlyAndNeverWrittenThroughALink) {
    // The dump path names an existing file with mode 0644, and the ".info" path is a symbolic link
    // to another file of this user.
    TemporaryFolder::writeFile(folder / "victim", "keep");
    TemporaryFolder::writeFile(folder / "old.mdmp", "old dump");
    ASSERT_EQ(::chmod((folder / "old.mdmp").c_str(), 0644), 0);
    ASSERT_EQ(::symlink((folder / "victim").c_str(), (folder / "old.info").c_str()), 0);
    EXPECT_EQ(run(folder / "old.mdmp", "fault"), 128 + SIGSEGV);
    EXPECT_EQ(TemporaryFolder::readFile(folder / "old.mdmp").rfind("Crash dump\n", 0), 0u);
    // The existing dump is rewritten and ends up owner-only; the linked ".info" keeps pointing at
    // "victim", whose text is unchanged.
    EXPECT_EQ(modeOf(folder / "old.mdmp") & 07777, 0600u);
    EXPECT_EQ(TemporaryFolder::readFile(folder / "victim"), "keep");
    EXPECT_TRUE(S_ISLNK(modeOf(folder / "old.info")));

    // A link at the dump's path ends the report before anything is written.
    ASSERT_EQ(::symlink((folder / "victim").c_str(), (folder / "linked.mdmp").c_str()), 0);
    EXPECT_EQ(run(folder / "linked.mdmp", "fault"), 128 + SIGSEGV);
    EXPECT_EQ(TemporaryFolder::readFile(folder / "victim"), "keep");
    EXPECT_FALSE(TemporaryFolder::exists(folder / "linked.info"));
    EXPECT_EQ(out().find("Unhandled Exception"), std::string::npos) << out();
}

// A module image as the symbol look-up meets it in a file: the string table, the symbol
// table and the section headers at the odd offsets the file chooses.
std::string moduleImageAtOddOffsets(uint64_t& sectionsAt) {
    // Offset 0 of the string table is the empty name, so symbol 1 refers to the name at index 1.
    // Symbol 0 stays the all-zero null entry that ELF reserves.
    const char strings[] = "\0oddlyPlacedFunction";
    Elf64_Sym symbols[2] = {};
    symbols[1].st_name = 1;
    symbols[1].st_info = ELF64_ST_INFO(STB_GLOBAL, STT_FUNC);
    symbols[1].st_value = 0x1000;
    symbols[1].st_size = 0x100;
    // The one-byte gaps make every table offset odd. The header is 64 bytes and the strings 21, so
    // the strings start at 65, the symbols at 86, and the 48 bytes of symbols plus one byte put
    // the section headers at 135.
    const uint64_t stringsAt = sizeof(Elf64_Ehdr) + 1;
    const uint64_t symbolsAt = stringsAt + sizeof strings;
    sectionsAt = symbolsAt + sizeof symbols + 1;
    Elf64_Shdr sections[3] = {};
    sections[1].sh_type = SHT_SYMTAB;
    sections[1].sh_offset = symbolsAt;
    sections[1].sh_size = sizeof symbols;
    // sh_link points the symbol table at section 2, its string table; section 0 is the null
    // section.
    sections[1].sh_link = 2;
    sections[1].sh_entsize = sizeof(Elf64_Sym);
    sections[2].sh_type = SHT_STRTAB;
    sections[2].sh_offset = stringsAt;
    sections[2].sh_size = sizeof strings;
    Elf64_Ehdr header{};
    std::memcpy(header.e_ident, ELFMAG, SELFMAG);
    header.e_ident[EI_CLASS] = ELFCLASS64;
    header.e_ident[EI_DATA] = ELFDATA2LSB;
    header.e_type = ET_DYN;
    header.e_shoff = sectionsAt;
    header.e_shentsize = sizeof(Elf64_Shdr);
    header.e_shnum = 3;
    std::string image(reinterpret_cast<const char*>(&header), sizeof header);
    image.resize(stringsAt, '\0');
    image.append(strings, sizeof strings);
    image.append(reinterpret_cast<const char*>(symbols), sizeof symbols);
    image.resize(sectionsAt, '\0');
    image.append(reinterpret_cast<const char*>(sections), sizeof sections);
    return image;
}

TEST(CrashSymbolLookupTest, ReadsTablesAtUnalignedOffsets) {
    TemporaryFolder folder;
    uint64_t sectionsAt = 0;
    const std::string image = moduleImageAtOddOffsets(sectionsAt);
    // Guards the layout above, so the lookup really meets unaligned section headers.
    ASSERT_EQ(sectionsAt % 2, 1u);
    TemporaryFolder::writeFile(folder / "odd.so", image);
    char name[64] = {};
    uint64_t offset = 0;
    ASSERT_TRUE(base::core::platform::findModuleSymbol((folder / "odd.so").c_str(), 0x1010, 0x7f0000001010, name,
                                                       sizeof name, offset));
    EXPECT_STREQ(name, "oddlyPlacedFunction");
    EXPECT_EQ(offset, 0x10u);
    EXPECT_FALSE(base::core::platform::findModuleSymbol((folder / "odd.so").c_str(), 0x2000, 0x2000, name,
                                                        sizeof name, offset));
}

TEST(CrashSymbolLookupTest, RefusesWhatIsNoRegularFileWithoutWaiting) {
    TemporaryFolder folder;
    // Opening a FIFO for reading blocks until a writer appears, so the lookup only returns within
    // the probe's time if it refuses the path without waiting for data.
    const zelvor_test::FifoReaderProbe fifo(folder / "module.so");
    char name[64] = {};
    uint64_t offset = 0;
    bool found = true;
    EXPECT_TRUE(fifo.returnsWithin([&] {
        found = base::core::platform::findModuleSymbol(fifo.path().c_str(), 0x1010, 0x1010, name, sizeof name, offset);
    }));
    EXPECT_FALSE(found);
}

// Frame lines read "#N 0xADDRESS /path/module+0xOFFSET [function+0xOFFSET]".
TEST_F(CrashHandlerDeathTest, TheDumpShowsTheStackThroughALoadedModuleAndTheModuleMap) {
    const std::string crashPath = folder / "module.mdmp";
    EXPECT_EQ(run(crashPath, "fault-in-module"), 128 + SIGSEGV);
    const std::string dump = TemporaryFolder::readFile(crashPath);

    const size_t stack = dump.find("\nStack of the crashing thread:\n#0 0x");
    ASSERT_NE(stack, std::string::npos) << dump;
    const size_t modules = dump.find("\nModule map:\n", stack);
    ASSERT_NE(modules, std::string::npos) << dump;
    const std::string frames = dump.substr(stack, modules - stack);
    // The heading "\nStack of the crashing thread:\n" is 31 characters, so searching for a line
    // feed from 40 onwards ends the cut at the end of the "#0" line.
    const std::string firstFrame = frames.substr(0, frames.find('\n', 40));
    const std::string modulePath = ZELVOR_CRASH_TEST_MODULE;
    EXPECT_NE(firstFrame.find(" " + modulePath + "+0x"), std::string::npos) << "the faulting frame is the module's\n"
                                                                            << frames;
    EXPECT_NE(firstFrame.find(" crashTestModuleFault+0x"), std::string::npos) << frames;
    // The program's own frames follow, named from its symbol table (mangled names).
    const std::string program = ChildMode::selfPath();
    // The caller frames are located by the test program's own path, and the function names are
    // searched only after that point.
    const size_t caller = frames.find(" " + program + "+0x");
    ASSERT_NE(caller, std::string::npos) << frames;
    EXPECT_NE(frames.find("callIntoCrashModule", caller), std::string::npos) << frames;
    EXPECT_NE(frames.find("faultInLoadedModule", caller), std::string::npos) << frames;
    // The map names both files as /proc/self/maps does.
    const std::string map = dump.substr(modules);
    EXPECT_NE(map.find(" " + modulePath + "\n"), std::string::npos) << map;
    EXPECT_NE(map.find(" " + program + "\n"), std::string::npos) << map;
    EXPECT_TRUE(hasLogLine(out(), "warning", "crash dump created at: " + crashPath)) << out();
}

TEST_F(CrashHandlerDeathTest, ACrashPathThatCannotBeCreatedEndsTheReportWithNothingWritten) {
    const std::string crashPath = folder / "missing-folder/host.mdmp";
    EXPECT_EQ(run(crashPath, "fault"), 128 + SIGSEGV);
    EXPECT_FALSE(TemporaryFolder::exists(folder / "missing-folder"));
    const std::string printed = out();
    // The startup line says "Crash dump" with a capital letter, so this lowercase search only
    // catches a later report message such as "crash dump created at".
    EXPECT_EQ(printed.find("crash dump"), std::string::npos) << printed;
    EXPECT_EQ(printed.find("Unhandled Exception"), std::string::npos) << printed;
}

TEST_F(CrashHandlerDeathTest, AStackOverflowOnAnotherThreadIsReported) {
    // AddressSanitizer gives every thread a signal stack of its own, which would hide a
    // thread without one; the child runs without them.
    const char* const sanitizerOptions = ::getenv("ASAN_OPTIONS");
    // The child inherits this environment, and it is restored right after the run. When the
    // variable was unset, the new value starts with ':', an empty first entry.
    const std::string saved = sanitizerOptions != nullptr ? sanitizerOptions : "";
    ::setenv("ASAN_OPTIONS", (saved + ":use_sigaltstack=0").c_str(), 1);
    const std::string crashPath = folder / "overflow.mdmp";
    const int exitCode = run(crashPath, "overflow-in-thread");
    if (sanitizerOptions != nullptr) ::setenv("ASAN_OPTIONS", saved.c_str(), 1);
    else ::unsetenv("ASAN_OPTIONS");

    EXPECT_EQ(exitCode, 128 + SIGSEGV);
    const std::string info = TemporaryFolder::readFile(folder / "overflow.info");
    EXPECT_EQ(info.rfind("Unhandled Exception\nExceptionCode:0xC0000005\n", 0), 0u) << info << out();
}

TEST_F(CrashHandlerDeathTest, AnAbortReportsTheAssertionCodeFirst) {
    const std::string crashPath = folder / "abort.mdmp";
    // Only a non-zero status is checked here, without a particular signal.
    EXPECT_NE(run(crashPath, "abort"), 0);
    const std::string printed = out();
    // The assertion code is reported first, then the crash that ends the abort is reported a
    // second time further on in the output.
    const size_t assertion = printed.find("ExceptionCode:0xC0000420");
    ASSERT_NE(assertion, std::string::npos) << printed;
    // The forced crash that ends the abort is reported after it.
    EXPECT_NE(printed.find("ExceptionCode:0xC0000005", assertion), std::string::npos) << printed;
    EXPECT_TRUE(TemporaryFolder::exists(folder / "abort.info"));
}

TEST(ApplicationStartingDeathTest, ABlankNameIsAFailedAssertion) {
    // EXPECT_DEATH treats the expected text as a regular expression, so the parentheses of the
    // condition and of the signature are escaped.
    EXPECT_DEATH(base::core::applicationStarting(String(" "), false, nullptr),
                 "Condition: !appName.isBlank\\(\\)\n\nLocation: base/core/Application:256\nFunction: void "
                 "base::core::applicationStarting\\(const String &, bool, void \\(\\*\\)\\(\\)\\)");
}

TEST(ApplicationStartingTest, PreparesTheProcess) {
    // This runs in the test process itself, so SIGPIPE stays ignored for the tests that run after
    // it.
    base::core::applicationStarting(String("STARTING_TEST"), false, nullptr);
    struct sigaction current {};
    ASSERT_EQ(::sigaction(SIGPIPE, nullptr, &current), 0);
    EXPECT_EQ(current.sa_handler, SIG_IGN);
}

}  // namespace
