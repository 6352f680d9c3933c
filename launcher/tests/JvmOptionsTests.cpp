/*
 * Checks the JVM option list the launcher builds by calling buildJvmOptions and decideZgc in the
 * fixture's root folder and environment, with standard output captured as the log. The build
 * helper turns texts into Strings, runs the builder and keeps two things: the argument list as the
 * builder left it, and the captured log. A test can then check the options, the changes to the
 * arguments and the log lines of one start together. Expected lists are put together from a
 * collector and heap head, the middle and the tail with join. ZgcDecision drives decideZgc through
 * the version-check hook, the ZELVOR_DISABLE_ZGC variable and the DisableZgc setting file.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "LauncherFixture.h"
#include "base/core/Exception.h"
#include "launcher/JvmOptions.h"
#include "launcher/LauncherPlatform.h"

namespace zelvor::launcher {
namespace {

using base::core::String;
using testing::contains;
using testing::countOf;
using Texts = std::vector<std::string>;

// Installed as the version check to play a system that cannot run ZGC; passing nullptr to
// setVersionCheckForTesting restores the check that always reports support.
bool systemTooOld()
{
    return false;
}

class JvmOptionsTest : public testing::LauncherFixture
{
protected:
    // Builds the options for the command line (the launcher folder is /opt/zs/bin) and keeps
    // the changed argument list and the log.
    Texts build(const Texts& commandLine, bool zgc)
    {
        // The list is handed to the builder by reference, so whatever it takes out or appends (an
        // option consumed, -DwillDumpHeapOnOOM added) shows in arguments afterwards.
        ArgumentList list;
        for (const std::string& argument : commandLine) {
            list.push_back(String(argument.c_str()));
        }
        testing::StandardOutputCapture output;
        // getTestBotName(list) is evaluated before buildJvmOptions runs, so the bot name comes
        // from the list as the test gave it.
        const OptionList options = buildJvmOptions(list, getTestBotName(list), zgc, String("/opt/zs/bin"));
        // Read while the capture is still alive, right after the build, so log holds exactly this
        // build's lines.
        log = output.text();
        arguments.clear();
        for (const String& argument : list) {
            arguments.push_back(argument.toUtf8());
        }
        Texts texts;
        for (const String& option : options) {
            texts.push_back(option.toUtf8());
        }
        return texts;
    }

    // The four options that end every build here; the launcher folder /opt/zs/bin is both the Java
    // library path and the SQLite library path, and the class path is
    // LauncherPlatform::APPLICATION_CLASS_PATH.
    Texts tail() const
    {
        return {"-DinstallationRoot=.", "-Djava.library.path=/opt/zs/bin",
                "-Djava.class.path=bin/zelvor.jar:bin/cp:bin/libs.jar", "-Dorg.sqlite.lib.path=/opt/zs/bin"};
    }

    // The five options between the head and the tail: the Java temporary folder comes first
    // (TemporaryFolderProblemOnlyDropsItsOption erases exactly that one) and the crash log file
    // sits in logFolder; heap-dump options are inserted after these.
    Texts middle(const std::string& temporaryFolder, const std::string& logFolder) const
    {
        return {"-Djava.io.tmpdir=" + temporaryFolder, "-Djava.awt.headless=true",
                "-Djdk.io.File.allowDeleteReadOnlyFiles=true", "--enable-native-access=ALL-UNNAMED",
                "-XX:ErrorFile=" + logFolder + "/zelvor-studio-jvm-crash.log"};
    }

    static Texts join(std::initializer_list<Texts> parts)
    {
        Texts all;
        for (const Texts& part : parts) {
            all.insert(all.end(), part.begin(), part.end());
        }
        return all;
    }

    // Makes each folder level separately, then writes the raw bytes as DisableZgc, in the
    // Zelvor/Zelvor Studio layout that getUserSettingPath uses below the configuration folder.
    void writeDisableZgc(const std::string& bytes)
    {
        makeFolder(root / "config");
        makeFolder(root / "config/Zelvor");
        makeFolder(root / "config/Zelvor/Zelvor Studio");
        testing::writeFile(root / "config/Zelvor/Zelvor Studio/DisableZgc", bytes);
    }

    // Standard output captured during the last build call.
    std::string log;
    // The argument list as the last build left it, as UTF-8.
    Texts arguments;
};

// Before decideZgc, every case sets the version check, the variable and the setting file, so no
// case sees what the one before left. The cases fix these rules. An unsupported system wins over
// everything. Any value of the variable disables ZGC, "0" included. The file is read as a
// little-endian value of up to four bytes, and nonzero disables: text "0" is byte 0x30, and bytes
// 00 01 read as 256. An empty file reads as 0. A longer file or a pipe gives no value, so ZGC
// stays on.
TEST_F(JvmOptionsTest, ZgcDecision)
{
    struct Case
    {
        const char* what;
        bool systemSupported;
        const char* disableVariable;       // nullptr: unset
        std::optional<std::string> setting;  // bytes of the DisableZgc setting; none: no file
        bool expected;
        bool settingIsPipe = false;  // a named pipe instead of a file: nothing to read
    };
    using namespace std::string_literals;
    const Case cases[] = {
        {"nothing set", true, nullptr, std::nullopt, true},
        {"old system", false, nullptr, "\0\0\0\0"s, false},
        {"variable 1", true, "1", std::nullopt, false},
        {"variable 0 counts as set", true, "0", std::nullopt, false},
        {"setting 1", true, nullptr, "\x01\0\0\0"s, false},
        {"setting 0", true, nullptr, "\0\0\0\0"s, true},
        {"setting as text 0 is not zero", true, nullptr, "0\0\0\0"s, false},
        {"setting of two bytes", true, nullptr, "\0\x01"s, false},
        {"empty setting reads as 0", true, nullptr, ""s, true},
        {"setting longer than 4 bytes cannot be read", true, nullptr, "\x01\0\0\0\0\0\0\0"s, true},
        {"setting that is a pipe without writer", true, nullptr, std::nullopt, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // nullptr here puts back the default check that always reports support.
        LauncherPlatform::setVersionCheckForTesting(c.systemSupported ? nullptr : &systemTooOld);
        if (c.disableVariable) {
            environment.set("ZELVOR_DISABLE_ZGC", c.disableVariable);
        } else {
            environment.unset("ZELVOR_DISABLE_ZGC");
        }
        // Deletes the file of the previous case; when there is none, the failing call is ignored.
        std::remove((root / "config/Zelvor/Zelvor Studio/DisableZgc").c_str());
        if (c.setting) {
            writeDisableZgc(*c.setting);
        }
        // writeDisableZgc("") only serves to create the folders; the file is then replaced by a
        // FIFO. readUserSettingDword opens it with O_NONBLOCK, so the missing writer does not hold
        // the test; fstat shows no regular file, so there is no value and ZGC stays on.
        if (c.settingIsPipe) {
            writeDisableZgc("");
            std::remove((root / "config/Zelvor/Zelvor Studio/DisableZgc").c_str());
            ASSERT_EQ(mkfifo((root / "config/Zelvor/Zelvor Studio/DisableZgc").c_str(), 0600), 0);
        }
        EXPECT_EQ(decideZgc(), c.expected);
    }
}

// With zgc true the head is UseZGC plus ZGenerational, without it only UseG1GC; both keep the
// 300m/3g heap and log the collector once. The build creates the settings folder and the zelvor
// folder inside the user's temporary folder; the crash log goes into the settings folder;
// --headless passes through untouched.
TEST_F(JvmOptionsTest, PlainStartWithAndWithoutZgc)
{
    const std::string temporary = userTemporaryFolder() + "/zelvor";
    EXPECT_EQ(build({}, true),
              join({{"-XX:+UseZGC", "-XX:+ZGenerational", "-Xms300m", "-Xmx3g"}, middle(temporary, settingsFolder()),
                    tail()}));
    EXPECT_EQ(countOf(log, " info] Using ZGC\n"), 1) << log;
    EXPECT_TRUE(isFolder(settingsFolder()));
    EXPECT_TRUE(isFolder(temporary));

    EXPECT_EQ(build({"--headless"}, false),
              join({{"-XX:+UseG1GC", "-Xms300m", "-Xmx3g"}, middle(temporary, settingsFolder()), tail()}));
    EXPECT_EQ(countOf(log, " info] Using G1GC\n"), 1) << log;
    EXPECT_EQ(arguments, Texts{"--headless"});
}

// Both test options pick the parallel collector with a 512m/2g heap even though zgc is true. No
// collector line is logged, and the option stays in the argument list.
TEST_F(JvmOptionsTest, TestRunsUseTheParallelCollector)
{
    const Texts twoGigabytes{"-XX:+UseParallelGC", "-Xms512m", "-Xmx2g"};
    for (const char* option : {"--run-tests", "--test-runner"}) {
        EXPECT_EQ(build({option}, true),
                  join({twoGigabytes, middle(userTemporaryFolder() + "/zelvor", settingsFolder()), tail()}));
        EXPECT_FALSE(contains(log, "Using ZGC") || contains(log, "Using G1GC")) << log;
        EXPECT_EQ(arguments, Texts{option});
    }
}

// A bot named tb1 gets the parallel collector with a 1g maximum heap, a temporary folder
// zelvor-tb1 and its crash log in ZVTEST_LOG_DIR/tb1; both folders and settingsFolder()+"tb1" are
// created, and the arguments are kept.
TEST_F(JvmOptionsTest, TestBotGetsFoldersOfItsOwn)
{
    environment.set("ZVTEST_LOG_DIR", root / "logs");
    EXPECT_EQ(build({"--test-bot", "tb1"}, true),
              join({{"-XX:+UseParallelGC", "-Xms512m", "-Xmx1g"},
                    middle(userTemporaryFolder() + "/zelvor-tb1", root / "logs/tb1"), tail()}));
    EXPECT_TRUE(isFolder(settingsFolder() + "tb1"));
    EXPECT_TRUE(isFolder(root / "logs/tb1"));
    EXPECT_EQ(arguments, (Texts{"--test-bot", "tb1"}));

    // A value of blanks only counts as unset: the crash log falls back to the bot's log folder
    // below the settings folder.
    environment.set("ZVTEST_LOG_DIR", "  ");
    const Texts options = build({"--test-bot", "tb1"}, true);
    // Index 7 is the last middle option: three head options (0 to 2), then tmpdir, headless,
    // allowDeleteReadOnlyFiles, enable-native-access and ErrorFile at 3 to 7.
    EXPECT_EQ(options[7], "-XX:ErrorFile=" + settingsFolder() + "tb1/log/zelvor-studio-jvm-crash.log");
    EXPECT_TRUE(isFolder(settingsFolder() + "tb1/log"));
    // Once for the crash-log option, once for the folder itself.
    EXPECT_EQ(countOf(log, " warning] ZVTEST_LOG_DIR environment variable not set when running tests\n"), 2) << log;
}

TEST_F(JvmOptionsTest, RemoteDebuggingVariable)
{
    // The debugging agent comes before the collector option; for this plain start the expected
    // agent option has suspend=n.
    environment.set("ZELVOR_DEBUG_PORT", "5005");
    Texts options = build({}, false);
    EXPECT_EQ(options[0], "-agentlib:jdwp=transport=dt_socket,server=y,suspend=n,address=5005");
    EXPECT_EQ(options[1], "-XX:+UseG1GC");
    EXPECT_EQ(countOf(log, "ZELVOR_DEBUG_PORT environment variable set to 5005 so enabling remote debugging\n"), 1)
        << log;

    // A test bot reads its own variable (name lower-cased) and ignores the plain one.
    environment.set("ZELVOR_nightly_DEBUG_PORT", "900w");
    options = build({"--test-bot", "Nightly"}, false);
    EXPECT_EQ(options[0], "-agentlib:jdwp=transport=dt_socket,server=y,suspend=y,address=900");
    EXPECT_TRUE(contains(log, "ZELVOR_nightly_DEBUG_PORT environment variable set to 900w so enabling remote debugging\n"))
        << log;

    // With the bot's own variable gone, no agent option appears although ZELVOR_DEBUG_PORT is
    // still set to 5005.
    environment.unset("ZELVOR_nightly_DEBUG_PORT");
    options = build({"--test-bot", "Nightly"}, false);
    EXPECT_EQ(options[0], "-XX:+UseParallelGC");
}

// Only the first --asserts is consumed and turned into -ea, which comes first; x and the second
// --asserts stay. The port value w gives an empty address with suspend=y.
TEST_F(JvmOptionsTest, AssertsOptionIsTakenOnce)
{
    environment.set("ZELVOR_DEBUG_PORT", "w");
    const Texts options = build({"--asserts", "x", "--asserts"}, false);
    EXPECT_EQ(options[0], "-ea");
    EXPECT_EQ(options[1], "-agentlib:jdwp=transport=dt_socket,server=y,suspend=y,address=");
    EXPECT_EQ(countOf(log, " info] Assertions enabled\n"), 1) << log;
    EXPECT_EQ(arguments, (Texts{"x", "--asserts"}));
}

// The marker below the settings folder (here a folder) adds the two heap-dump options between
// middle and tail and appends -DwillDumpHeapOnOOM to the arguments. The heap-dump folder is
// created and the dump file is logged; the data folder is made first because the settings folder
// is made below it.
TEST_F(JvmOptionsTest, HeapDumpMarkerAddsOptionsAndAnArgument)
{
    makeFolder(root / "data");
    makeFolder(settingsFolder());
    makeFolder(settingsFolder() + "/dump-heap-on-out-of-memory");  // a folder counts too
    const Texts options = build({"--headless", "-DsplashHWND=77"}, false);
    const std::string dumpFile = settingsFolder() + "/heap-dump/zelvor-studio.hprof";
    EXPECT_EQ(options, join({{"-XX:+UseG1GC", "-Xms300m", "-Xmx3g"},
                             middle(userTemporaryFolder() + "/zelvor", settingsFolder()),
                             {"-XX:+HeapDumpOnOutOfMemoryError", "-XX:HeapDumpPath=" + dumpFile}, tail()}));
    EXPECT_EQ(arguments, (Texts{"--headless", "-DsplashHWND=77", "-DwillDumpHeapOnOOM"}));
    EXPECT_TRUE(isFolder(settingsFolder() + "/heap-dump"));
    EXPECT_TRUE(contains(log, " info] Out-of-memory heap dump file: " + dumpFile + "\n")) << log;
}

// A file where the zelvor temporary folder belongs removes only the -Djava.io.tmpdir option; every
// other option is built as usual.
TEST_F(JvmOptionsTest, TemporaryFolderProblemOnlyDropsItsOption)
{
    makeFolder(userTemporaryFolder());
    testing::writeFile(userTemporaryFolder() + "/zelvor", "in the way");
    const Texts options = build({}, false);
    Texts withoutTemporaryFolder = middle("", settingsFolder());
    withoutTemporaryFolder.erase(withoutTemporaryFolder.begin());
    EXPECT_EQ(options, join({{"-XX:+UseG1GC", "-Xms300m", "-Xmx3g"}, withoutTemporaryFolder, tail()}));
}

// A file where the data folder should be stops the settings folder from being created, and
// buildJvmOptions throws IOException instead of returning options.
TEST_F(JvmOptionsTest, SettingsFolderThatCannotBeCreatedEndsTheStart)
{
    testing::writeFile(root / "data", "a file where the data folder should be");
    ArgumentList list;
    testing::StandardOutputCapture output;
    try {
        buildJvmOptions(list, String(), false, String("/opt/zs/bin"));
        FAIL() << "no exception";
    } catch (const base::core::IOException& e) {
        EXPECT_TRUE(contains(e.getMessage().toUtf8(), "Could not create directory ")) << e.getMessage().toUtf8();
    }
}

// bytes() gives the option's UTF-8 bytes with a terminating NUL, a four-byte sequence outside the
// Basic Multilingual Plane included, and text() gives back the same text.
TEST(JvmOptionTest, BytesAreTheUtf8TextWithATerminator)
{
    const JvmOption option(String("-Dname=\xC3\xA9\xF0\x9F\x8E\xB5"));
    EXPECT_STREQ(option.bytes(), "-Dname=\xC3\xA9\xF0\x9F\x8E\xB5");
    EXPECT_EQ(option.text().toUtf8(), "-Dname=\xC3\xA9\xF0\x9F\x8E\xB5");
}

} // namespace
} // namespace zelvor::launcher
