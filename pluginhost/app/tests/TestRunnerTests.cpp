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
#include <iterator>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "TestEngine.h"
#include "base/core/Exception.h"
#include "base/core/LocalFileSystem.h"
#include "base/core/StdStringOutputStream.h"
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
#include "protocol/WindowAndInstanceNotifications.h"
#include "support/TemporaryFolder.h"
#include "support/ZamPluginFiles.h"
#include "tools/PluginErrors.h"
#include "tools/PluginTestCase.h"
#include "tools/TestProxyProvider.h"
#include "tools/TestReplyHandler.h"
#include "tools/TestRunThread.h"
#include "pluginhost/testplugins/vst2/TestVst2Ids.h"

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

// The preset a CLAP case saved loads back through the host program: LoadPresetRequest on an
// instance of the plug-in that saved it (the container names it after its magic).
void expectClapPresetLoadsBack(const std::string& module, const std::string& preset)
{
    std::ifstream in(preset, std::ios::binary);
    ASSERT_TRUE(in.good()) << preset << " was not saved";
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_GE(bytes.size(), 8u);
    ASSERT_EQ("clap", bytes.substr(0, 4));
    uint32_t length = 0;
    for (int i = 4; i < 8; ++i)
        length = (length << 8) | static_cast<uint8_t>(bytes[static_cast<size_t>(i)]);
    ASSERT_LE(uint64_t{8} + length, bytes.size());
    const std::string pluginId = bytes.substr(8, length);

    zelvor_test::TestEngine engine;
    engine.start();
    ASSERT_TRUE(engine.connect()) << engine.log();
    base::core::SmartPtr<CreatePluginInstanceRequest> create =
        zelvor_test::TestEngine::clapCreation(1, module.c_str(), pluginId.c_str());
    create->_audioThreadIndex = -1;
    const zelvor_test::TestEngine::Response created = engine.waitForReply(engine.send(create));
    ASSERT_TRUE(created.ok) << created.error.toUtf8() << "\n" << engine.log();
    base::core::SmartPtr<LoadPresetRequest> load(new LoadPresetRequest());
    load->_pluginInstanceId = 1;
    load->_presetPath = base::core::String(preset.c_str());
    const zelvor_test::TestEngine::Response loaded = engine.waitForReply(engine.send(load));
    EXPECT_TRUE(loaded.ok) << pluginId << ": " << loaded.error.toUtf8() << "\n" << engine.log();
    engine.send(base::core::SmartPtr<PluginHostRequest>(new ShutdownRequest()));
    EXPECT_EQ(0, engine.waitForExit()) << engine.log();
}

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
    // The presets are saved under the name a CLAP instance loads a preset file by.
    EXPECT_TRUE(contains(run.out, "Saving preset")) << run.out;
    EXPECT_NE(0, access((work / "test-preset.preset").c_str(), F_OK));
    expectClapPresetLoadsBack(path, work / "test-preset.clap-preset");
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

// What the scripted plug-in does besides answering: raise in its fourth block, report
// misbehaviour right after its creation.
struct Script {
    bool processRaises = false;
    std::vector<std::string> misbehaviour;
};

// An audio context whose rendering takes as long as the editor takes to be asked for: its
// first block waits (bounded) until the open-editor request has reached the host.
class JournalingContext : public PluginAudioContext
{
public:
    JournalingContext(const PluginIOState& io, Journal& journal, bool processRaises)
        : PluginAudioContext(256, io), mJournal(journal), mProcessRaises(processRaises)
    {
    }
    void startProcessing() override {}
    int32_t process(int32_t, bool, bool) override
    {
        if (mBlocks++ == 0)
            mJournal.waitFor("OpenGUIRequest", 20000);
        if (mProcessRaises && mBlocks == 4)
            throw PluginException(base::core::String("the plug-in raised in process"));
        mJournal.add("block");
        return 0;
    }
    void stopProcessing() override {}
    void clearBuffers() override {}

private:
    Journal& mJournal;
    const bool mProcessRaises;
    int mBlocks = 0;
};

// Plays the host of one plug-in with an editor and three programs: every batch goes to the
// journal, awaited requests are answered at once.
class ScriptedProxy : public PluginHostProxy
{
public:
    ScriptedProxy(Journal& journal, const Script& script)
        : PluginHostProxy(base::core::SmartPtr<PluginHostProxyExecutor>(new InlineExecutor())),
          mJournal(journal), mScript(script)
    {
    }
    int32_t getHostProcessId() override { return 0; }
    bool isInProcess() override { return true; }
    PluginHost* getLocalPluginHost() override { return nullptr; }
    base::core::SmartPtr<PluginAudioContext> createAudioContext(int32_t, const PluginIOState& io,
                                                                int32_t) override
    {
        return base::core::SmartPtr<PluginAudioContext>(
            new JournalingContext(io, mJournal, mScript.processRaises));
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
            if (auto* creation = dynamic_cast<CreatePluginInstanceRequest*>(request.get())) {
                for (const std::string& reason : mScript.misbehaviour) {
                    base::core::SmartPtr<PluginMisbehavingNotification> report =
                        new PluginMisbehavingNotification(base::core::String(reason.c_str()));
                    report->_pluginInstanceId = creation->_pluginInstanceId;
                    replies.push_back(base::core::SmartPtr<PluginHostResponse>(report.get()));
                }
            }
        }
        mJournal.add(batch);
        processResponses(replies);
    }

private:
    Journal& mJournal;
    const Script mScript;
};

class ScriptedProxyProvider : public TestProxyProvider
{
public:
    explicit ScriptedProxyProvider(Journal& journal, Script script = Script())
        : mJournal(journal), mScript(std::move(script))
    {
    }
    base::core::SmartPtr<PluginHostProxy> createProxy() override
    {
        return base::core::SmartPtr<PluginHostProxy>(new ScriptedProxy(mJournal, mScript));
    }

private:
    Journal& mJournal;
    const Script mScript;
};

// Runs one scripted case "/plugins/Scripted.clap", id "scripted", through a test run thread,
// journalling what reached the host, and answers the report printTestReport writes.
std::string runScriptedCase(Journal& journal, const Script& script, TestResults& results)
{
    PluginHostRequest::registerAll();
    registerClapFormat();
    PluginAudioThreadContextManager::initServer(1);
    zelvor_test::TemporaryFolder work;
    std::string report;
    {
        base::core::SmartPtr<PluginHost> host = PluginHost::create(false);
        ScriptedProxyProvider provider(journal, script);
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
        base::core::StdStringOutputStream out(report);
        printTestReport(results, out);
    }
    PluginAudioThreadContextManager::release();
    return report;
}

}  // namespace

TEST(TestRunThread, TheEditorIsOpenWhileTheBlocksRenderAndEachProgramIsSelectedInTurn)
{
    Journal journal;
    TestResults results;
    runScriptedCase(journal, Script(), results);
    EXPECT_EQ(1u, results.passed.size());
    EXPECT_TRUE(results.failed.empty());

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

TEST(TestRunner, EveryVst2PluginOfZamPluginsIsTested)
{
    // The package's own files, linked into a folder of the test: /usr/lib/vst may hold any other
    // package's plug-ins as well.
    const std::vector<std::string> zam = zelvor_test::zamPluginFiles("/usr/lib/vst", ".so");
    if (zam.empty())
        GTEST_SKIP() << "zam-plugins are not installed";
    zelvor_test::TemporaryFolder plugins;
    for (const std::string& file : zam)
        ASSERT_EQ(0,
                  symlink(file.c_str(), (plugins / zelvor_test::zamPluginFileName(file)).c_str()));
    zelvor_test::TemporaryFolder work;
    const ProgramRunResult run = runIn(work, "test", plugins.path());
    // Each plug-in of the folder is reported as passed.
    for (const std::string& file : zam)
        EXPECT_TRUE(contains(run.resultsFile,
                             "\n    " + (plugins / zelvor_test::zamPluginFileName(file)) + ":"))
            << file << "\n" << run.resultsFile;
    const std::string summary =
        "Passed : " + std::to_string(zam.size()) + " Failed: 0 Misbehaving: 0";
    EXPECT_TRUE(contains(run.out, summary)) << run.resultsFile;
    EXPECT_EQ(0, run.exitCode);
}

TEST(TestRunner, AFifoNamedLikeAModuleIsSkippedAndThePluginBesideItIsTested)
{
    // Opening a FIFO for reading waits for a writer: the search's probe of it must not.
    zelvor_test::TemporaryFolder plugins;
    ASSERT_EQ(0, mkfifo((plugins / "x.so").c_str(), 0600));
    ASSERT_EQ(0, symlink(ZELVOR_TEST_VST2_PLUGIN_PATH, (plugins / "Gain.so").c_str()));
    zelvor_test::TemporaryFolder work;
    const ProgramRunResult run = runIn(work, "test", plugins.path(), 60);
    ASSERT_FALSE(run.timedOut) << "the run did not end\n" << run.out;
    EXPECT_TRUE(contains(run.out, "Passed : 1 Failed: 0 Misbehaving: 0")) << run.out;
    EXPECT_TRUE(contains(run.resultsFile, "\n    " + (plugins / "Gain.so") + ":"))
        << run.resultsFile;
    EXPECT_FALSE(contains(run.out, "x.so")) << run.out;
    EXPECT_EQ(0, run.exitCode);
}

namespace {

// The VST 2 id text of a sub-plug-in: its unique id in decimal.
std::string vst2Id(int32_t id)
{
    return std::to_string(id);
}

// The report's entry of a failed case: its line, then the first message.
std::string failedEntry(const std::string& path, int32_t id, const std::string& message)
{
    return "\n" + path + ":" + vst2Id(id) + ":\n        " + message + "\n";
}

}  // namespace

TEST(TestRunner, APluginThatHangsInProcessFailsAtTheTimeOutAndTheNextOneIsTested)
{
    // The shell lists a plug-in that never returns from process, then the gain. The runner's
    // time-out (30 s) bounds each audio command: the hanging plug-in's host is ended, the case
    // failed, and the gain is tested after it.
    zelvor_test::TemporaryFolder work;
    const std::string path = ZELVOR_TEST_VST2_HANGING_SHELL_PATH;
    const ProgramRunResult run = runIn(work, "test", path, 110);
    ASSERT_FALSE(run.timedOut) << "the run did not end\n" << run.out;
    EXPECT_EQ(1, run.exitCode) << run.out << run.err;
    EXPECT_TRUE(contains(run.resultsFile,
                         failedEntry(path, zelvor::testvst2::kHangingId,
                                     "Error rendering audio :Error rendering audio: The plug-in "
                                     "host did not answer within 30000 ms while processing an "
                                     "audio block; the host was ended")))
        << run.resultsFile;
    const std::string gainPassed = "\n    " + path + ":" + vst2Id(zelvor::testvst2::kGainId) + "\n";
    EXPECT_TRUE(contains(run.resultsFile, gainPassed)) << run.resultsFile;
    // The gain passes after the hanging plug-in's host was ended.
    const size_t killed = run.out.find("Killing pluginhost process");
    ASSERT_NE(std::string::npos, killed) << run.out;
    EXPECT_NE(std::string::npos, run.out.find(path + " passed!", killed)) << run.out;
    EXPECT_TRUE(contains(run.out, "Passed : 1 Failed: 1 Misbehaving: 0")) << run.out;
}

TEST(TestRunner, APluginThatRefusesCreationLeavesItsHostToEndInOrder)
{
    // An error reply comes from a healthy host: it is not killed nor reported dead, and exits
    // with 0 when its proxy shuts it down.
    zelvor_test::TemporaryFolder work;
    const std::string path = ZELVOR_TEST_VST2_REFUSED_SHELL_PATH;
    const ProgramRunResult run = runIn(work, "test", path, 60);
    ASSERT_FALSE(run.timedOut) << run.out;
    EXPECT_EQ(1, run.exitCode) << run.out << run.err;
    EXPECT_TRUE(contains(run.resultsFile, failedEntry(path, zelvor::testvst2::kRefusedId,
                                                      "Could not create plugin instance: "
                                                      "createAEffectInstance returned NULL")))
        << run.resultsFile;
    EXPECT_TRUE(contains(run.out, "Passed : 1 Failed: 1 Misbehaving: 0")) << run.out;
    const std::string log = run.out + run.err;
    EXPECT_FALSE(contains(log, "Killing pluginhost process")) << log;
    EXPECT_FALSE(contains(log, "Remote plugin process died")) << log;
    EXPECT_FALSE(contains(log, "Plugin host process exited with code: 1")) << log;
    // Both hosts, the refusing plug-in's and the gain's, ended by themselves.
    const std::string exited = "Plugin host process exited with code: 0";
    const size_t first = log.find(exited);
    ASSERT_NE(std::string::npos, first) << log;
    EXPECT_NE(std::string::npos, log.find(exited, first + 1)) << log;
}

TEST(TestRunThread, ReportsFailedAndMisbehavingPluginsInTheRunnersWords)
{
    // A plug-in whose processing raises is failed with the runner's line around the audio
    // thread's own; two misbehaviour reports make one entry of two lines. The report is the
    // runner's: passed, failed and misbehaving lists, then the summary.
    struct Case {
        const char* name;
        Script script;
        std::string report;
    };
    const Case cases[] = {
        {"processing raises",
         {true, {}},
         "Passed plugins:\n\n"
         "\n\nFailed plugins:\n\n"
         "/plugins/Scripted.clap:scripted:\n"
         "        Error rendering audio :Error rendering audio: the plug-in raised in process\n"
         "\n\nPassed : 0 Failed: 1 Misbehaving: 0\n"},
        {"two misbehaviour reports",
         {false, {"Plugin did something odd", "And again"}},
         "Passed plugins:\n\n"
         "    /plugins/Scripted.clap:scripted\n"
         "\n\nMisbehaving plugins:\n\n"
         "/plugins/Scripted.clap:scripted:\n"
         "        Plugin did something odd\n"
         "        And again\n"
         "\n\nPassed : 1 Failed: 0 Misbehaving: 1\n"},
        {"both",
         {true, {"Plugin did something odd"}},
         "Passed plugins:\n\n"
         "\n\nFailed plugins:\n\n"
         "/plugins/Scripted.clap:scripted:\n"
         "        Error rendering audio :Error rendering audio: the plug-in raised in process\n"
         "\n\nMisbehaving plugins:\n\n"
         "/plugins/Scripted.clap:scripted:\n"
         "        Plugin did something odd\n"
         "\n\nPassed : 0 Failed: 1 Misbehaving: 1\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Journal journal;
        TestResults results;
        EXPECT_EQ(c.report, runScriptedCase(journal, c.script, results));
    }
}

// A plug-in whose editor opens its own X connection at the first editor call (as toolkit-based
// editors do, ending their process without a display) passes without a display: its editor is
// refused before the plug-in sees any editor call.
TEST(TestRunner, AVst2EditorThatConnectsToXInItsSizeCallIsRefusedWithoutADisplayAndThePluginPasses)
{
    zelvor_test::TemporaryFolder work;
    zelvor_test::TemporaryFolder plugins;
    ASSERT_EQ(0, symlink(ZELVOR_TEST_VST2_X_EDITOR_PATH, (plugins / "XEditor.so").c_str()));
    const ProgramRunResult run = runIn(work, "test", plugins.path());
    const std::string log = run.out + run.err;
    EXPECT_FALSE(run.timedOut);
    EXPECT_FALSE(contains(log, "cannot open display")) << log;
    EXPECT_TRUE(contains(log, "VST 2: the editor needs an X11 display; none is open")) << log;
    EXPECT_TRUE(contains(log, "Got reply of type SavePresetReply")) << log;
    EXPECT_TRUE(contains(log, "Passed : 1 Failed: 0 Misbehaving: 0")) << log;
    EXPECT_EQ(0, run.exitCode);
    EXPECT_EQ("CcnK", readFile(work / "test-preset.fxb").substr(0, 4));
}

// A VST 2 shell that lists an id twice has that plug-in tested once.
TEST(TestRunner, AVst2ShellThatListsAnIdTwiceHasItTestedOnce)
{
    zelvor_test::TemporaryFolder work;
    zelvor_test::TemporaryFolder plugins;
    ASSERT_EQ(0, symlink(ZELVOR_TEST_VST2_SHELL_REPEATS_PATH, (plugins / "Repeats.so").c_str()));
    const ProgramRunResult run = runIn(work, "test", plugins.path());
    const std::string log = run.out + run.err;
    EXPECT_FALSE(run.timedOut);
    EXPECT_TRUE(contains(log, "Passed : 2 Failed: 0 Misbehaving: 0")) << log;
    size_t created = 0;
    for (size_t at = log.find("Creating plug-in instance"); at != std::string::npos;
         at = log.find("Creating plug-in instance", at + 1))
        ++created;
    EXPECT_EQ(2u, created) << log;
    EXPECT_EQ(0, run.exitCode);
}
