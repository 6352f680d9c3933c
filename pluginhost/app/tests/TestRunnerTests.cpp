// The test actions "test" and "test-local", run as the real program in a folder of their own:
// the report on standard output and in test-results.txt, the exit code (failed plug-ins, at
// most 255), a sandboxed host per plug-in. And the reply wait of the test run thread, which
// must not wait for ever on a host that never answers.

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "base/core/Exception.h"
#include "plugin/PluginException.h"
#include "protocol/AllRequests.h"
#include "support/TemporaryFolder.h"
#include "tools/TestReplyHandler.h"

extern char** environ;

namespace {

struct ProgramRunResult {
    int exitCode = -1;
    std::string out;
    std::string err;
    std::string resultsFile;
};

std::string readFile(const std::string& path)
{
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

bool contains(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

// Runs the program with the action on the target, in folder (its current directory), without a
// display; standard output and error go to files beside it.
ProgramRunResult runIn(const zelvor_test::TemporaryFolder& folder, const std::string& action,
          const std::string& target)
{
    const std::string outPath = folder / "out.txt";
    const std::string errPath = folder / "err.txt";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addchdir_np(&actions, folder.path().c_str());
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    std::vector<std::string> args{ZELVOR_PLUGIN_HOST_PROGRAM, action, target};
    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> environment;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        if (std::string(*entry).rfind("DISPLAY=", 0) != 0)
            environment.emplace_back(*entry);
    }
    std::vector<char*> envp;
    for (auto& e : environment)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    pid_t pid = 0;
    ProgramRunResult run;
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0)
        return run;
    int status = 0;
    waitpid(pid, &status, 0);
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    run.out = readFile(outPath);
    run.err = readFile(errPath);
    run.resultsFile = readFile(folder / "test-results.txt");
    return run;
}

// The report as printTestReport writes it: from "Passed plugins:" to the summary line.
std::string reportPart(const std::string& out)
{
    // Log lines share standard output, so the part ends with the summary line.
    const size_t begin = out.find("Passed plugins:\n");
    const size_t summary = out.find("\n\nPassed : ", begin);
    if (begin == std::string::npos || summary == std::string::npos)
        return std::string();
    const size_t end = out.find('\n', summary + 2);
    return out.substr(begin, end == std::string::npos ? std::string::npos : end + 1 - begin);
}

}  // namespace

TEST(TestRunner, AFolderWithoutPluginsGivesAnEmptyReportAndExitCodeZero)
{
    zelvor_test::TemporaryFolder work;
    zelvor_test::TemporaryFolder plugins;
    std::ofstream(plugins / "readme.txt") << "not a plug-in";
    for (const char* action : {"test", "test-local"}) {
        SCOPED_TRACE(action);
        const ProgramRunResult run = runIn(work, action, plugins.path());
        EXPECT_EQ(0, run.exitCode) << run.err;
        const std::string expected =
            "Passed plugins:\n\n\n\nPassed : 0 Failed: 0 Misbehaving: 0\n";
        EXPECT_EQ(expected, reportPart(run.out));
        EXPECT_EQ(expected, run.resultsFile);
    }
}

TEST(TestRunner, ModulesThatFailToLoadAreFailedWithEmptyIdsAndTheExitCodeIsClamped)
{
    zelvor_test::TemporaryFolder work;
    zelvor_test::TemporaryFolder plugins;
    // 300 files that are no modules, in nested folders: each one fails to load.
    for (int folder = 0; folder < 3; ++folder) {
        const std::string sub = plugins / ("sub" + std::to_string(folder));
        mkdir(sub.c_str(), 0700);
        for (int i = 0; i < 100; ++i)
            std::ofstream(sub + "/broken" + std::to_string(i) + ".clap") << "garbage";
    }
    const ProgramRunResult run = runIn(work, "test", plugins.path());
    EXPECT_EQ(255, run.exitCode) << run.err;
    EXPECT_TRUE(contains(run.out, "Passed : 0 Failed: 300 Misbehaving: 0")) << run.out;
    const std::string oneEntry = plugins / "sub1/broken7.clap::\n        ";
    EXPECT_TRUE(contains(run.resultsFile, "\n\nFailed plugins:\n\n"));
    EXPECT_TRUE(contains(run.resultsFile, oneEntry)) << run.resultsFile;
}

namespace {

// The project's test plug-in module: each listed id is a case of its own, created with that id;
// the well-behaved gain passes, the one whose init fails is failed with the host's error.
void expectTestPluginModuleTested(const char* action)
{
    zelvor_test::TemporaryFolder work;
    const std::string path = ZELVOR_TEST_CLAP_PLUGIN_PATH;
    const ProgramRunResult run = runIn(work, action, path);
    EXPECT_TRUE(contains(run.out, "    " + path + ":com.zelvor.test.gain\n")) << run.out;
    EXPECT_TRUE(contains(run.out, path + ":com.zelvor.test.init-fails:\n        Could not create "
                                         "plugin instance: "))
        << run.out;
    EXPECT_FALSE(contains(run.out, path + "::")) << run.out;
    EXPECT_TRUE(contains(run.out, "Running test audio engine"));
    EXPECT_TRUE(contains(run.out, "Got reply of type CreatePluginInstanceReply"));
    EXPECT_TRUE(contains(run.out, "Got reply of type SavePresetReply"));
    // The report is written to the file as printed.
    EXPECT_EQ(reportPart(run.out), run.resultsFile);
    // The exit code is the failed count of the summary.
    const size_t at = run.out.find(" Failed: ");
    ASSERT_NE(std::string::npos, at);
    EXPECT_EQ(std::stoi(run.out.substr(at + 9)), run.exitCode);
}

}  // namespace

TEST(TestRunner, TheTestPluginModuleIsTestedPerIdInASandbox)
{
    expectTestPluginModuleTested("test");
}

TEST(TestRunner, AnInstalledPluginWithoutStateIsTestedInProcessAndFailsAtItsPreset)
{
    // In process a slow plug-in cannot be killed, so this runs a real, quick one (the test
    // module's deliberately huge plug-in keeps the main thread for minutes under sanitizers).
    const std::string path = "/usr/lib/clap/ZamComp.clap";
    if (access(path.c_str(), R_OK) != 0)
        GTEST_SKIP() << "zam-plugins are not installed";
    zelvor_test::TemporaryFolder work;
    const ProgramRunResult run = runIn(work, "test-local", path);
    // It is created, opens its editor when a display is there and renders, but Debian's zam
    // plug-ins keep no state: the preset step fails with the designed message, and the plug-in
    // is counted as failed.
    EXPECT_EQ(1, run.exitCode) << run.out;
    EXPECT_TRUE(contains(run.out, "Successfully created plug-in instance")) << run.out;
    EXPECT_TRUE(contains(run.out, "Plug-in does not support saving its state")) << run.out;
    EXPECT_TRUE(contains(run.out, "Passed : 0 Failed: 1 Misbehaving: 0\n")) << run.out;
    EXPECT_EQ(reportPart(run.out), run.resultsFile);
}

TEST(TestRunner, AReportThatCannotBeSavedIsReportedAndKeepsTheExitCode)
{
    zelvor_test::TemporaryFolder work;
    zelvor_test::TemporaryFolder plugins;
    // A folder stands where the report file would go (permissions do not stop root).
    mkdir((work / "test-results.txt").c_str(), 0700);
    std::ofstream(plugins / "broken.clap") << "garbage";
    const ProgramRunResult run = runIn(work, "test", plugins.path());
    EXPECT_EQ(1, run.exitCode);
    EXPECT_TRUE(contains(run.err, "Error saving test results: ")) << run.err;
    EXPECT_TRUE(contains(run.out, "Passed : 0 Failed: 1 Misbehaving: 0"));
}

TEST(TestReplyHandler, WaitsForTheAnswerAndGivesUpAfterItsTimeOut)
{
    PluginHostRequest::registerAll();
    base::core::SmartPtr<TestReplyHandler> handler = new TestReplyHandler();
    // No answer: the wait ends with the time-out's error instead of blocking the run.
    try {
        handler->waitForReply(50);
        ADD_FAILURE() << "no time-out";
    } catch (const PluginException& e) {
        EXPECT_EQ("Timed out waiting for the plug-in host", e.getMessage().toUtf8());
    }
    // An error answer becomes the exception; a reply is handed over once.
    handler->errorReceived(base::core::String("refused"));
    EXPECT_THROW(handler->waitForReply(50), PluginException);
    std::thread answer([&] {
        handler->replyReceived(base::core::SmartPtr<PluginHostReply>(new PluginHostVoidReply()));
    });
    base::core::SmartPtr<PluginHostReply> reply = handler->waitForReply(20000);
    answer.join();
    ASSERT_NE(nullptr, reply.get());
    EXPECT_STREQ("PluginHostVoidReply", reply->getTypeName());
    EXPECT_THROW(handler->waitForReply(50), PluginException);
}

TEST(TestRunner, Vst2ModulesInAFolderAreTestedAndHelperLibrariesSkipped)
{
    zelvor_test::TemporaryFolder work;
    zelvor_test::TemporaryFolder plugins;
    const std::string gain = plugins / "Gain.so";
    ASSERT_EQ(0, symlink(ZELVOR_TEST_VST2_PLUGIN_PATH, gain.c_str()));
    const std::string helper = plugins / "libhelper.so";
    ASSERT_EQ(0, symlink(ZELVOR_TEST_VST2_HELPER_PATH, helper.c_str()));
    const ProgramRunResult run = runIn(work, "test", plugins.path());
    // The gain is created, renders, saves its bank and goes through its programs.
    EXPECT_TRUE(contains(run.out, "Got reply of type SavePresetReply")) << run.out;
    EXPECT_TRUE(contains(run.out, "Setting current program number 2")) << run.out;
    EXPECT_TRUE(contains(run.out, "Passed : 1 Failed: 0 Misbehaving: 0")) << run.out;
    EXPECT_FALSE(contains(run.out, "libhelper")) << "a helper library is no plug-in and no failure";
    EXPECT_EQ(0, run.exitCode);
    std::ifstream preset(work / "test-preset.fxb", std::ios::binary);
    std::string magic(4, '\0');
    preset.read(magic.data(), 4);
    EXPECT_EQ(magic, "CcnK");

    // Named on its own, the helper is reported as not a plug-in.
    zelvor_test::TemporaryFolder alone;
    const ProgramRunResult named = runIn(alone, "test", helper);
    EXPECT_EQ(1, named.exitCode);
    EXPECT_TRUE(contains(named.out, "Not a plug-in file")) << named.out;
}

TEST(TestRunner, EveryInstalledVst2PluginIsTested)
{
    if (access("/usr/lib/vst/ZamComp-vst.so", R_OK) != 0)
        GTEST_SKIP() << "zam-plugins are not installed";
    zelvor_test::TemporaryFolder work;
    const ProgramRunResult run = runIn(work, "test", "/usr/lib/vst");
    // Each plug-in of the folder appears in the report, passed or with the step that failed.
    size_t listed = 0;
    for (size_t at = run.resultsFile.find("/usr/lib/vst/"); at != std::string::npos;
         at = run.resultsFile.find("/usr/lib/vst/", at + 1))
        ++listed;
    EXPECT_EQ(listed, 17u) << run.resultsFile;
    EXPECT_TRUE(contains(run.out, "Passed : 17 Failed: 0 Misbehaving: 0")) << run.resultsFile;
    EXPECT_EQ(0, run.exitCode);
}
