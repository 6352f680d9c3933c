// The test actions "test" and "test-local", run as the real program in a folder of their own:
// the report on standard output and in test-results.txt, the exit code (failed plug-ins, at
// most 255), a sandboxed host per plug-in. And the reply wait of the test run thread, which
// must not wait for ever on a host that never answers.

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "base/core/Exception.h"
#include "base/core/LocalFileSystem.h"
#include "clap/ClapPluginApi.h"
#include "host/PluginAudioContext.h"
#include "host/PluginAudioThreadContextManager.h"
#include "host/PluginHost.h"
#include "host/PluginHostProxy.h"
#include "host/PluginHostProxyExecutor.h"
#include "plugin/PluginApi.h"
#include "plugin/PluginAudioBus.h"
#include "plugin/PluginException.h"
#include "plugin/PluginIOState.h"
#include "protocol/AllRequests.h"
#include "protocol/PluginInstanceState.h"
#include "support/TemporaryFolder.h"
#include "tools/PluginErrors.h"
#include "tools/PluginTestCase.h"
#include "tools/TestProxyProvider.h"
#include "tools/TestReplyHandler.h"
#include "tools/TestRunThread.h"

extern char** environ;

namespace {

struct ProgramRunResult {
    int exitCode = -1;
    bool timedOut = false;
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
// display; standard output and error go to files beside it. A run that has not ended by the
// deadline is killed and marked as timed out.
ProgramRunResult runIn(const zelvor_test::TemporaryFolder& folder, const std::string& action,
                       const std::string& target, int deadlineSeconds = 100)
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
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(deadlineSeconds);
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
        // The end of the runner's main loop is logged once.
        const size_t first = run.out.find("platform run loop finished");
        EXPECT_NE(std::string::npos, first) << run.out;
        EXPECT_EQ(std::string::npos, run.out.find("platform run loop finished", first + 1))
            << run.out;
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

TEST(TestRunner, ARelativePathNamesAFileOrFolderBelowTheCurrentFolder)
{
    // The argument is read against the folder the program was started in, like every command's
    // file argument; the plug-ins found are reported by their full paths.
    zelvor_test::TemporaryFolder work;
    mkdir((work / "plugins").c_str(), 0700);
    mkdir((work / "plugins/sub").c_str(), 0700);
    std::ofstream(work / "plugins/broken.clap") << "garbage";
    std::ofstream(work / "plugins/sub/deeper.clap") << "garbage";
    struct Case {
        const char* argument;
        int exitCode;
        std::vector<std::string> failed;  // below the work folder
    };
    const Case cases[] = {
        {"plugins", 2, {"plugins/broken.clap", "plugins/sub/deeper.clap"}},
        {"plugins/broken.clap", 1, {"plugins/broken.clap"}},
        {"./plugins/sub/../sub", 1, {"plugins/sub/deeper.clap"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.argument);
        const ProgramRunResult run = runIn(work, "test", c.argument, 60);
        ASSERT_FALSE(run.timedOut) << run.out;
        EXPECT_EQ(c.exitCode, run.exitCode) << run.out << run.err;
        for (const std::string& failed : c.failed)
            EXPECT_TRUE(contains(run.resultsFile, "\n" + (work / failed) + "::\n")) << run.resultsFile;
    }

    // A missing file is missing whether its path is relative or not.
    for (const std::string& missing : {std::string("missing.clap"), work / "missing.clap"}) {
        SCOPED_TRACE(missing);
        const ProgramRunResult run = runIn(work, "test", missing, 60);
        ASSERT_FALSE(run.timedOut);
        EXPECT_EQ(255, run.exitCode);
        EXPECT_EQ(0u, run.out.find("Error: file does not exists.\n")) << run.out;
        EXPECT_FALSE(contains(run.out, "Passed plugins:")) << run.out;
    }
}

TEST(TestRunner, TheFolderSearchEndsWhereLinksLeadBackAndSearchesEachFolderOnce)
{
    // plugins/self -> ., plugins/up -> .. (the tree), plugins/sub/back -> ../.., and a second
    // way into sub: each folder is searched once, whichever way it is reached first.
    zelvor_test::TemporaryFolder tree;
    const std::string plugins = tree / "plugins";
    mkdir(plugins.c_str(), 0700);
    mkdir((plugins + "/sub").c_str(), 0700);
    std::ofstream(plugins + "/broken.clap") << "garbage";
    std::ofstream(plugins + "/sub/deeper.clap") << "garbage";
    ASSERT_EQ(0, symlink(".", (plugins + "/self").c_str()));
    ASSERT_EQ(0, symlink("..", (plugins + "/up").c_str()));
    ASSERT_EQ(0, symlink("../..", (plugins + "/sub/back").c_str()));
    ASSERT_EQ(0, symlink("sub", (plugins + "/again").c_str()));
    zelvor_test::TemporaryFolder work;
    const ProgramRunResult run = runIn(work, "test", plugins, 60);
    ASSERT_FALSE(run.timedOut) << "the search did not end";
    EXPECT_EQ(2, run.exitCode) << run.out;
    EXPECT_TRUE(contains(run.out, "Passed : 0 Failed: 2 Misbehaving: 0")) << run.out;
    EXPECT_TRUE(contains(run.resultsFile, "\n" + plugins + "/broken.clap::\n")) << run.resultsFile;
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

namespace {

// What reached the host, in order: each batch the proxy sent ("batch A,B") and each block the
// audio context rendered ("block").
class Journal
{
public:
    void add(const std::string& event)
    {
        std::lock_guard<std::mutex> lock(mMutex);
        mEvents.push_back(event);
        mChanged.notify_all();
    }
    std::vector<std::string> events() const
    {
        std::lock_guard<std::mutex> lock(mMutex);
        return mEvents;
    }
    // Waits (bounded) until an event holding part has been added.
    bool waitFor(const std::string& part, int timeoutMillis)
    {
        std::unique_lock<std::mutex> lock(mMutex);
        return mChanged.wait_for(lock, std::chrono::milliseconds(timeoutMillis), [&] {
            for (const std::string& e : mEvents) {
                if (contains(e, part))
                    return true;
            }
            return false;
        });
    }

private:
    mutable std::mutex mMutex;
    std::condition_variable mChanged;
    std::vector<std::string> mEvents;
};

// Runs responses at once on the calling thread.
class InlineExecutor : public PluginHostProxyExecutor
{
public:
    bool isExecutorThread() const override { return true; }
    void execute(std::function<void()> function) override { function(); }
};

// An audio context whose rendering takes as long as the editor takes to be asked for: its
// first block waits (bounded) until the open-editor request has reached the host.
class JournalingContext : public PluginAudioContext
{
public:
    JournalingContext(const PluginIOState& io, Journal& journal)
        : PluginAudioContext(256, io), mJournal(journal)
    {
    }
    void startProcessing() override {}
    int32_t process(int32_t, bool, bool) override
    {
        if (mBlocks++ == 0)
            mJournal.waitFor("OpenGUIRequest", 20000);
        mJournal.add("block");
        return 0;
    }
    void stopProcessing() override {}
    void clearBuffers() override {}

private:
    Journal& mJournal;
    int mBlocks = 0;
};

// Plays the host of one plug-in with an editor and three programs: every batch goes to the
// journal, awaited requests are answered at once.
class ScriptedProxy : public PluginHostProxy
{
public:
    explicit ScriptedProxy(Journal& journal)
        : PluginHostProxy(base::core::SmartPtr<PluginHostProxyExecutor>(new InlineExecutor())),
          mJournal(journal)
    {
    }
    int32_t getHostProcessId() override { return 0; }
    bool isInProcess() override { return true; }
    PluginHost* getLocalPluginHost() override { return nullptr; }
    base::core::SmartPtr<PluginAudioContext> createAudioContext(int32_t, const PluginIOState& io,
                                                                int32_t) override
    {
        return base::core::SmartPtr<PluginAudioContext>(new JournalingContext(io, mJournal));
    }
    void sendRequests(const RequestList& requests) override
    {
        std::string batch = "batch";
        ResponseList replies;
        for (const auto& request : requests) {
            batch += std::string(batch == "batch" ? " " : ",") + request->getTypeName();
            if (auto* program = dynamic_cast<SetCurrentProgramRequest*>(request.get()))
                batch += " " + std::to_string(program->_programIndex);
            if (!request->awaitsReply())
                continue;
            base::core::SmartPtr<PluginHostReply> reply;
            if (auto* creation = dynamic_cast<CreatePluginInstanceRequest*>(request.get())) {
                base::core::SmartPtr<CreatePluginInstanceReply> created =
                    new CreatePluginInstanceReply();
                created->_instanceId = creation->_pluginInstanceId;
                created->_hasGUI = true;
                created->_ioState = new PluginIOState();
                created->_ioState->inputBuses.push_back(new PluginAudioBus("in", 0, 2, true));
                created->_ioState->outputBuses.push_back(new PluginAudioBus("out", 0, 2, true));
                created->_instanceState = new PluginInstanceState();
                for (const char* name : {"One", "Two", "Three"})
                    created->_instanceState->programs.push_back(
                        new Program(base::core::String(name)));
                reply = created.get();
            } else {
                reply = new PluginHostVoidReply();
            }
            reply->_request = request;
            replies.push_back(base::core::SmartPtr<PluginHostResponse>(reply.get()));
        }
        mJournal.add(batch);
        processResponses(replies);
    }

private:
    Journal& mJournal;
};

class ScriptedProxyProvider : public TestProxyProvider
{
public:
    explicit ScriptedProxyProvider(Journal& journal) : mJournal(journal) {}
    base::core::SmartPtr<PluginHostProxy> createProxy() override
    {
        return base::core::SmartPtr<PluginHostProxy>(new ScriptedProxy(mJournal));
    }

private:
    Journal& mJournal;
};

}  // namespace

TEST(TestRunThread, TheEditorIsOpenWhileTheBlocksRenderAndEachProgramIsSelectedInTurn)
{
    PluginHostRequest::registerAll();
    registerClapFormat();
    PluginAudioThreadContextManager::initServer(1);
    zelvor_test::TemporaryFolder work;
    Journal journal;
    {
        base::core::SmartPtr<PluginHost> host = PluginHost::create(false);
        ScriptedProxyProvider provider(journal);
        TestResults results;
        const std::vector<PluginTestCase> cases{
            {base::core::String("/plugins/Scripted.clap"), base::core::String("scripted"),
             getPluginApiForPath(base::core::String("Scripted.clap"))}};
        base::core::SmartPtr<TestRunThread> runner = new TestRunThread(
            *host, provider, cases,
            base::core::LocalFileSystem::fromNativePath(base::core::String(work.path().c_str()))
                .getText(),
            results, 20000);
        runner->start();
        host->runPlatformLoop();
        runner->join();
        EXPECT_EQ(1u, results.passed.size());
        EXPECT_TRUE(results.failed.empty());
    }
    PluginAudioThreadContextManager::release();

    // Each step reaches the host before the next one: the editor is asked for while the audio
    // renders, the preset is saved with the editor open, the programs one by one, and the
    // editor closes only after the last block.
    std::vector<std::string> batches;
    std::vector<std::string> events = journal.events();
    for (const std::string& e : events) {
        if (e != "block")
            batches.push_back(e);
    }
    EXPECT_EQ(batches, (std::vector<std::string>{
                           "batch CreatePluginInstanceRequest",
                           "batch OpenGUIRequest",
                           "batch SavePresetRequest",
                           "batch SetCurrentProgramRequest 0",
                           "batch SetCurrentProgramRequest 1",
                           "batch SetCurrentProgramRequest 2",
                           "batch CloseGUIRequest",
                           "batch DestroyPluginInstanceRequest",
                           "batch PingRequest",
                       }));
    const auto at = [&](const std::string& event) {
        return std::find(events.begin(), events.end(), event) - events.begin();
    };
    const auto lastBlock = std::find(events.rbegin(), events.rend(), "block").base() - 1 -
                           events.begin();
    EXPECT_LT(at("batch OpenGUIRequest"), at("block"));
    EXPECT_LT(lastBlock, at("batch CloseGUIRequest"));
    EXPECT_EQ(86, std::count(events.begin(), events.end(), "block"));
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
