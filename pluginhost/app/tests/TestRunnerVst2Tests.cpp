// The "test" action of the real program over folders of VST 2 modules, without a display: a
// plug-in whose editor opens its own X connection at the first editor call (as toolkit-based
// editors do, and end their process without a display) passes with its editor refused, and a
// shell that lists one id twice has that plug-in tested once.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/TemporaryFolder.h"

extern char** environ;

namespace {

struct ActionRun
{
    int exitCode = -1;
    bool timedOut = false;
    std::string out;
};

std::string fileText(const std::string& path)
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

size_t countOf(const std::string& text, const std::string& part)
{
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size()))
        ++count;
    return count;
}

// Runs "test" on the target in the work folder without DISPLAY; standard output and error go to
// one file there. A run still going at the deadline is killed and marked as timed out.
ActionRun runTest(const zelvor_test::TemporaryFolder& work, const std::string& target)
{
    const std::string outPath = work / "out.txt";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addchdir_np(&actions, work.path().c_str());
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    std::vector<std::string> args{ZELVOR_PLUGIN_HOST_PROGRAM, "test", target};
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> environment;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        if (std::string(*entry).rfind("DISPLAY=", 0) != 0)
            environment.emplace_back(*entry);
    }
    std::vector<char*> envp;
    for (std::string& e : environment)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    ActionRun run;
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0)
        return run;
    int status = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(100);
    while (waitpid(pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            run.timedOut = true;
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    run.out = fileText(outPath);
    return run;
}

}  // namespace

TEST(TestRunnerVst2, AnEditorThatConnectsToXInItsSizeCallIsRefusedWithoutADisplayAndThePluginPasses)
{
    zelvor_test::TemporaryFolder work;
    zelvor_test::TemporaryFolder plugins;
    ASSERT_EQ(0, symlink(ZELVOR_TEST_VST2_X_EDITOR_PATH, (plugins / "XEditor.so").c_str()));
    const ActionRun run = runTest(work, plugins.path());
    EXPECT_FALSE(run.timedOut);
    // The plug-in never saw an editor call: it would have ended its host there.
    EXPECT_FALSE(contains(run.out, "cannot open display")) << run.out;
    EXPECT_TRUE(contains(run.out, "VST 2: the editor needs an X11 display; none is open")) << run.out;
    EXPECT_TRUE(contains(run.out, "Got reply of type SavePresetReply")) << run.out;
    EXPECT_TRUE(contains(run.out, "Passed : 1 Failed: 0 Misbehaving: 0")) << run.out;
    EXPECT_EQ(0, run.exitCode);
    std::ifstream preset(work / "test-preset.fxb", std::ios::binary);
    std::string magic(4, '\0');
    preset.read(magic.data(), 4);
    EXPECT_EQ(magic, "CcnK");
}

TEST(TestRunnerVst2, AShellThatListsAnIdTwiceHasItTestedOnce)
{
    zelvor_test::TemporaryFolder work;
    zelvor_test::TemporaryFolder plugins;
    ASSERT_EQ(0, symlink(ZELVOR_TEST_VST2_SHELL_REPEATS_PATH, (plugins / "Repeats.so").c_str()));
    const ActionRun run = runTest(work, plugins.path());
    EXPECT_FALSE(run.timedOut);
    EXPECT_TRUE(contains(run.out, "Passed : 2 Failed: 0 Misbehaving: 0")) << run.out;
    EXPECT_EQ(2u, countOf(run.out, "Creating plug-in instance")) << run.out;
    EXPECT_EQ(0, run.exitCode);
}
