// The launcher program run for real: a fake installation in a temporary folder (the program
// copied into its bin folder with the test application's jar, "jre" linked to the JDK), with
// HOME, the XDG folders and TMPDIR pointing into that folder. The test application writes a
// report of what it received (LaunchReport.java).

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

#include "LauncherTestSupport.h"

namespace zelvor::launcher {
namespace {

namespace fs = std::filesystem;
using testing::contains;
using testing::ProcessResult;
using Texts = std::vector<std::string>;

// U+1F3B5, outside the Basic Multilingual Plane.
const std::string MUSICAL_NOTE = "\xF0\x9F\x8E\xB5";

// Every test gets a fresh TemporaryFolder root. SetUp builds install/bin from copies of the
// launcher and the test jar and links install/jre to the JDK. It also fills environment, the base
// list that every run starts from before a test's extra entries are appended.
class LauncherEndToEndTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        install = root / "install";
        fs::create_directories(install + "/bin");
        fs::create_directories(root / "home");
        fs::create_directories(root / "tmp");
        // Copied, not linked, so the launcher's own path lies inside the fake installation and
        // install/bin is its launcher folder.
        fs::copy_file(ZELVOR_LAUNCHER_BINARY, install + "/bin/ZelvorStudioApp");
        fs::copy_file(ZELVOR_TEST_APP_JAR, install + "/bin/zelvor.jar");
        // A directory link, so install/jre/lib/server/libjvm.so resolves into the JDK; the "no
        // runtime" case removes only this link.
        fs::create_directory_symlink(ZELVOR_TEST_JDK_HOME, install + "/jre");
        // HOME, the XDG folders and TMPDIR all name folders below root, so the data folder, the
        // DisableZgc setting and the zelvor-<uid> temporary folder are all made inside root. LANG
        // selects UTF-8 text for the VM, and the report variable tells the test application where
        // to write.
        environment = {
            "HOME=" + (root / "home"),
            "XDG_DATA_HOME=" + (root / "data"),
            "XDG_CONFIG_HOME=" + (root / "config"),
            "TMPDIR=" + (root / "tmp"),
            "PATH=/usr/bin:/bin",
            "LANG=C.UTF-8",
            "ZELVOR_TEST_REPORT_FILE=" + reportFile(),
            // The VM uses SIGSEGV (and SIGBUS, SIGILL, SIGFPE) for its own purposes and is still
            // alive when the program ends after a failed main; a sanitized launcher leaves
            // both to it. Ignored when the launcher is not sanitized.
            "ASAN_OPTIONS=handle_segv=0:handle_sigbus=0:handle_sigill=0:handle_sigfpe=0:"
            "allow_user_segv_handler=1:detect_leaks=0:detect_stack_use_after_return=0",
            "UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1",
        };
    }

    std::string reportFile() const { return root / "report.txt"; }
    std::string settingsFolder() const { return root / "data/Zelvor Studio"; }
    // TMPDIR/zelvor-<effective uid> is the launcher's checked temporary folder, and the Java
    // temporary folder is zelvor inside it, as in the expected -Djava.io.tmpdir option.
    std::string temporaryFolder() const { return root / ("tmp/zelvor-" + std::to_string(geteuid()) + "/zelvor"); }

    // By default ZELVOR_DISABLE_ZGC=1 is added so runs use G1; a test passes {} to leave it out
    // and let ZGC be chosen. The working folder is root, not the installation.
    ProcessResult run(const Texts& arguments, const Texts& extraEnvironment = {"ZELVOR_DISABLE_ZGC=1"})
    {
        return runAs(install + "/bin/ZelvorStudioApp", install + "/bin/ZelvorStudioApp", arguments,
                     extraEnvironment, root.path());
    }

    // The program and argv[0] are given separately, so a test can start the real file under a
    // relative argv[0] from another working folder. The report is read again after every run.
    ProcessResult runAs(const std::string& program, const std::string& argv0, const Texts& arguments,
                        const Texts& extraEnvironment, const std::string& workingFolder)
    {
        Texts argv{argv0};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        Texts fullEnvironment = environment;
        fullEnvironment.insert(fullEnvironment.end(), extraEnvironment.begin(), extraEnvironment.end());
        ProcessResult result = testing::runProcess(program, argv, fullEnvironment, workingFolder);
        report = readReport();
        return result;
    }

    // The report as (key, value) pairs in file order; empty when the application did not run.
    std::vector<std::pair<std::string, std::string>> readReport() const
    {
        std::vector<std::pair<std::string, std::string>> entries;
        const std::string text = testing::readFile(reportFile());
        size_t start = 0;
        while (start < text.size()) {
            size_t end = text.find('\n', start);
            if (end == std::string::npos) {
                end = text.size();
            }
            const std::string line = text.substr(start, end - start);
            const size_t equals = line.find('=');
            if (equals != std::string::npos) {
                entries.emplace_back(line.substr(0, equals), line.substr(equals + 1));
            }
            // Steps past the line end; after a last line without one, start becomes text.size()+1
            // and the loop ends.
            start = end + 1;
        }
        return entries;
    }

    // For entries such as the collector names, compared as a sorted list so the order of the
    // report lines does not matter.
    Texts sortedValues(const std::string& key) const
    {
        Texts found = values(key);
        std::sort(found.begin(), found.end());
        return found;
    }

    Texts values(const std::string& key) const
    {
        Texts found;
        for (const auto& [k, v] : report) {
            if (k == key) {
                found.push_back(v);
            }
        }
        return found;
    }

    // Expects exactly one entry. Otherwise it returns a marker such as "<0 values>" or "<2
    // values>", so a failing EXPECT_EQ shows how many there were.
    std::string value(const std::string& key) const
    {
        const Texts found = values(key);
        return found.size() == 1 ? found[0] : "<" + std::to_string(found.size()) + " values>";
    }

    static std::string describe(const ProcessResult& result)
    {
        // Exit code and both output streams, appended to failing expectations.
        return "exit " + std::to_string(result.exitCode) + "\n--- stdout\n" + result.standardOutput +
               "--- stderr\n" + result.standardError;
    }

    testing::TemporaryFolder root;
    std::string install;
    Texts environment;
    std::vector<std::pair<std::string, std::string>> report;
};

TEST_F(LauncherEndToEndTest, SplashStartReachesTheHeadlessMainWithOptionsAndFolders)
{
    // "splash 77" becomes -DsplashHWND=77 at the end of the application arguments. The argument
    // with a blank is quoted only in the log line, not in the arguments Java receives.
    const ProcessResult result = run({"splash", "77", "--headless", "note " + MUSICAL_NOTE});
    ASSERT_EQ(result.exitCode, 0) << describe(result);
    EXPECT_EQ(value("main"), "ZelvorStudioHeadlessMain");
    EXPECT_EQ(values("arg"), (Texts{"--headless", "note " + MUSICAL_NOTE, "-DsplashHWND=77"}));
    // The Java side sees U+1F3B5 as the surrogate pair D83C DFB5, so the UTF-8 argument arrived as
    // the right UTF-16 text.
    EXPECT_EQ(values("argUnits")[1], "006E 006F 0074 0065 0020 D83C DFB5");

    const std::string launcherFolder = install + "/bin";
    // The VM lists every option it was given except the class path, which it keeps as the
    // property checked below.
    EXPECT_EQ(values("vmOption"),
              (Texts{"-XX:+UseG1GC", "-Xms300m", "-Xmx3g", "-Djava.io.tmpdir=" + temporaryFolder(),
                     "-Djava.awt.headless=true", "-Djdk.io.File.allowDeleteReadOnlyFiles=true",
                     "--enable-native-access=ALL-UNNAMED",
                     "-XX:ErrorFile=" + settingsFolder() + "/zelvor-studio-jvm-crash.log", "-DinstallationRoot=.",
                     "-Djava.library.path=" + launcherFolder, "-Dorg.sqlite.lib.path=" + launcherFolder}));
    EXPECT_EQ(value("property.java.io.tmpdir"), temporaryFolder());
    EXPECT_EQ(value("property.java.awt.headless"), "true");
    EXPECT_EQ(value("property.jdk.io.File.allowDeleteReadOnlyFiles"), "true");
    EXPECT_EQ(value("property.installationRoot"), ".");
    EXPECT_EQ(value("property.java.library.path"), launcherFolder);
    EXPECT_EQ(value("property.org.sqlite.lib.path"), launcherFolder);
    EXPECT_EQ(value("property.java.class.path"), "bin/zelvor.jar:bin/cp:bin/libs.jar");
    // user.dir is the installation folder although the run started in root, which makes
    // installationRoot "." resolve to the installation.
    EXPECT_EQ(value("property.user.dir"), install);
    // The collector beans the report names confirm that G1 was really in use.
    EXPECT_EQ(sortedValues("collector"), (Texts{"G1 Old Generation", "G1 Young Generation"}));

    EXPECT_TRUE(fs::is_directory(settingsFolder()));
    EXPECT_TRUE(fs::is_directory(temporaryFolder()));
    EXPECT_TRUE(contains(result.standardOutput, " info] Using G1GC\n")) << describe(result);
    EXPECT_TRUE(contains(result.standardOutput, " info] Launching application\nJava arguments: -XX:+UseG1GC "))
        << describe(result);
    EXPECT_TRUE(contains(result.standardOutput, "\nApplication arguments: --headless \"note " + MUSICAL_NOTE +
                                                    "\" -DsplashHWND=77\n"))
        << describe(result);
    // A successful start writes nothing on standard error.
    EXPECT_EQ(result.standardError, "");
}

TEST_F(LauncherEndToEndTest, TestRunKeepsItsArgumentsAndUsesTheParallelCollector)
{
    // Expected outcome: --asserts is consumed and -ea leads the options, --run-tests picks the
    // parallel collector with a 2g maximum heap, and no-splash and --run-tests remain as
    // application arguments.
    const ProcessResult result = run({"no-splash", "--asserts", "--run-tests"});
    ASSERT_EQ(result.exitCode, 0) << describe(result);
    EXPECT_EQ(value("main"), "ZelvorStudioMain");
    EXPECT_EQ(values("arg"), (Texts{"no-splash", "--run-tests"}));
    const Texts options = values("vmOption");
    ASSERT_GE(options.size(), 4u);
    EXPECT_EQ(Texts(options.begin(), options.begin() + 4), (Texts{"-ea", "-XX:+UseParallelGC", "-Xms512m", "-Xmx2g"}));
    EXPECT_EQ(sortedValues("collector"), (Texts{"PS MarkSweep", "PS Scavenge"}));
}

TEST_F(LauncherEndToEndTest, NoSplashWithoutFurtherArgumentsPassesAnEmptyArray)
{
    const ProcessResult result = run({"no-splash"});
    ASSERT_EQ(result.exitCode, 0) << describe(result);
    EXPECT_EQ(value("argCount"), "0");
}

TEST_F(LauncherEndToEndTest, DaemonThreadStillRunningWhenTheVmIsDestroyed)
{
    // A daemon thread still running when the VM is destroyed does not change the exit code 0.
    const ProcessResult result = run({"no-splash", "--daemon-thread"});
    EXPECT_EQ(result.exitCode, 0) << describe(result);
    EXPECT_EQ(value("main"), "ZelvorStudioMain");
}

TEST_F(LauncherEndToEndTest, DesignedFailuresShowTheirTextsAndEndWithMinusOne)
{
    struct Case
    {
        const char* what;
        Texts arguments;
        std::function<void()> prepare;
        std::string shownText;
    };
    // The cases run in order on the same installation: the jar removed by the second case is still
    // missing in the third, where the missing runtime is reported instead.
    const Case cases[] = {
        {"no arguments", {}, [] {}, "Zelvor Studio should be launched using Zelvor Studio.exe and not ZelvorStudioApp.exe\n"},
        {"missing main class", {"no-splash"}, [this] { fs::remove(install + "/bin/zelvor.jar"); },
         "Exception in thread \"main\" java.lang.NoClassDefFoundError: com/zelvor/vrn/app/ZelvorStudioMain\n"},
        {"no runtime", {"no-splash"}, [this] { fs::remove(install + "/jre"); },
         "Could not find embedded Java runtime: " + install + "/jre/lib/server/libjvm.so\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.prepare();
        const ProcessResult result = run(c.arguments);
        // 255 is the process status of a -1 return from main; each text comes through the default
        // error reporter on standard error.
        EXPECT_EQ(result.exitCode, 255) << describe(result);
        EXPECT_TRUE(contains(result.standardError, c.shownText)) << describe(result);
    }
}

TEST_F(LauncherEndToEndTest, ExceptionOutOfMainIsDescribedByTheVm)
{
    // The VM prints the exception on standard error, the launcher logs its own error line on
    // standard output, and the run still ends with 255.
    const ProcessResult result = run({"no-splash", "--throw"});
    EXPECT_EQ(result.exitCode, 255) << describe(result);
    EXPECT_TRUE(contains(result.standardError, "java.lang.IllegalStateException: Failure requested by the test"))
        << describe(result);
    EXPECT_TRUE(contains(result.standardOutput, " error] Error calling main method: ")) << describe(result);
    EXPECT_EQ(value("main"), "ZelvorStudioMain");
}

TEST_F(LauncherEndToEndTest, VmThatRejectsAnOptionListsEveryOption)
{
    // This runtime does not know -XX:+ZGenerational, so the ZGC start fails with an error
    // other than "out of memory": no relaunch, the options are listed.
    const ProcessResult result = run({"no-splash"}, {});
    EXPECT_EQ(result.exitCode, 255) << describe(result);
    EXPECT_TRUE(contains(result.standardError,
                         "Couldn't create Java VM\nExit code: -6\njvm == nullptr\nenv == nullptr\nOptions:\n"
                         "-XX:+UseZGC\n-XX:+ZGenerational\n-Xms300m\n-Xmx3g\n"))
        << describe(result);
    EXPECT_TRUE(contains(result.standardError, "\n-Dorg.sqlite.lib.path=" + install + "/bin\n")) << describe(result);
    EXPECT_FALSE(contains(result.standardOutput, "trying again")) << describe(result);
}

TEST_F(LauncherEndToEndTest, ZgcFailureRelaunchesTheProgramItselfAndReturnsTheChildsCode)
{
    // A relative argv[0] that names nothing once the working folder is the installation folder.
    const ProcessResult result = runAs(install + "/bin/ZelvorStudioApp", "./ZelvorStudioApp",
                                       {"no-splash", "--exit-code=7"}, {"ZELVOR_FORCE_ZGC_ERROR=1"}, install + "/bin");
    EXPECT_EQ(result.exitCode, 7) << describe(result);
    EXPECT_EQ(testing::countOf(result.standardOutput,
                               " info] Could not create JVM with ZGC, trying again with ZGC disabled\n"),
              1)
        << describe(result);
    // The variable seen by the application proves it ran in the relaunched process; the G1 beans
    // prove ZGC was off there.
    EXPECT_EQ(value("env.ZELVOR_DISABLE_ZGC"), "1");
    EXPECT_EQ(sortedValues("collector"), (Texts{"G1 Old Generation", "G1 Young Generation"}));
    EXPECT_EQ(values("arg"), (Texts{"--exit-code=7"}));
}

TEST_F(LauncherEndToEndTest, ForcedZgcErrorHasNoEffectWhenZgcIsOff)
{
    struct Case
    {
        const char* what;
        Texts extraEnvironment;
        std::string disableZgcSetting;  // bytes of the user's DisableZgc setting; empty: none
    };
    // ZGC already off by the variable (even 0) or by a user setting of 1 means the forced error
    // never applies: no relaunch, G1 is used. An empty disableZgcSetting writes no file.
    const Case cases[] = {
        {"variable set to 0", {"ZELVOR_FORCE_ZGC_ERROR=1", "ZELVOR_DISABLE_ZGC=0"}, ""},
        {"user setting 1", {"ZELVOR_FORCE_ZGC_ERROR=1"}, std::string("\x01\0\0\0", 4)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (!c.disableZgcSetting.empty()) {
            fs::create_directories(root / "config/Zelvor/Zelvor Studio");
            testing::writeFile(root / "config/Zelvor/Zelvor Studio/DisableZgc", c.disableZgcSetting);
        }
        const ProcessResult result = run({"no-splash"}, c.extraEnvironment);
        EXPECT_EQ(result.exitCode, 0) << describe(result);
        EXPECT_FALSE(contains(result.standardOutput, "trying again")) << describe(result);
        EXPECT_TRUE(contains(result.standardOutput, " info] Using G1GC\n")) << describe(result);
    }
}

TEST_F(LauncherEndToEndTest, InstallationPathBeyondLatin1IsRefused)
{
    struct Case
    {
        const char* what;
        const char* folderName;
    };
    const Case cases[] = {
        {"two CJK letters", "\xE6\xA5\xBD\xE5\x99\xA8"},
        // Bytes that are no text at all hold no valid characters either.
        {"bytes that are not UTF-8", "inst\xFF\xFE" "all"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case renames the current installation folder and install follows it, so the second
        // case renames the folder the first one used.
        const std::string other = root / c.folderName;
        fs::rename(install, other);
        install = other;
        const ProcessResult result = run({"no-splash"});
        EXPECT_EQ(result.exitCode, 255) << describe(result);
        EXPECT_TRUE(contains(result.standardError, "The installation directory contains illegal characters.\n\n\n"
                                                   "Please reinstall in a directory containing only valid ANSI "
                                                   "characters.\n"))
            << describe(result);
        EXPECT_TRUE(contains(result.standardOutput, " error] The installation directory contains illegal characters."))
            << describe(result);
        // The refusal comes before the runtime library is looked up: its log line never appears.
        EXPECT_FALSE(contains(result.standardOutput, "Using Java DLL")) << describe(result);
    }
}

} // namespace
} // namespace zelvor::launcher
