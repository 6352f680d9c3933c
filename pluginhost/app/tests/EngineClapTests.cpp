// CLAP plug-ins end to end through the real host program: this test plays the engine (see
// TestEngine.h). For the project's test plug-in and for every CLAP plug-in zam-plugins installed
// in /usr/lib/clap it creates an instance, starts processing on an audio pipe, processes 86 blocks
// of 256 frames of a sine through the shared memory, stops, destroys the instance and shuts the
// program down, which must end with 0.


#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "TestEngine.h"
#include "clap/abi/ext/Params.h"
#include "support/ClapTestHost.h"
#include "support/ClapTestModule.h"
#include "support/ZamPluginFiles.h"
#include "plugin/PluginApi.h"
#include "protocol/EditorWindowRequests.h"
#include "protocol/PluginInstanceState.h"
#include "protocol/PresetRequests.h"
#include "pluginhost/testplugins/clap/TestPluginModes.h"

using base::core::SmartPtr;
using base::core::String;
using zelvor_test::TestEngine;

namespace {

constexpr int32_t kFrames = 256;
constexpr int32_t kBlocks = 86;
constexpr int32_t kInstanceId = 1;

struct ClapModule
{
    std::string name;
    std::string path;
};

std::vector<ClapModule> clapModules()
{
    std::vector<ClapModule> modules{{"ZelvorTestPlugin", ZELVOR_TEST_CLAP_PLUGIN_PATH}};
    // zam-plugins' modules only: the folder may hold any other package's.
    for (const std::string& path : zelvor_test::zamPluginFiles("/usr/lib/clap", ".clap")) {
        const std::string file = zelvor_test::zamPluginFileName(path);
        modules.push_back({file.substr(0, file.size() - 5), path});
    }
    return modules;
}

class EngineClap : public testing::TestWithParam<ClapModule>
{
};

void runPluginThroughHost(TestEngine& engine, const ClapModule& module);

// The parameter count of the module's first plug-in, asked in this process.
uint32_t parameterCount(const std::string& path)
{
    zelvor_test::ClapTestModule clapModule(path);
    const clap_plugin_factory* factory = clapModule.factory();
    const clap_plugin_descriptor* descriptor = factory->get_plugin_descriptor(factory, 0);
    zelvor_test::ClapTestHost host;
    const clap_plugin* plugin = factory->create_plugin(factory, host.host(), descriptor->id);
    if (plugin == nullptr || !plugin->init(plugin))
        return 0;
    host.setPlugin(plugin);
    const auto* params = static_cast<const clap_plugin_params*>(plugin->get_extension(plugin, CLAP_EXT_PARAMS));
    const uint32_t count = params != nullptr ? params->count(plugin) : 0;
    plugin->destroy(plugin);
    return count;
}

void PrintTo(const ClapModule& module, std::ostream* out)
{
    *out << module.path;
}

}  // namespace

TEST_P(EngineClap, PluginIsCreatedProcessesASineAndIsDestroyedAndTheHostEndsWithZero)
{
    const ClapModule& module = GetParam();
    TestEngine engine;
    try {
        runPluginThroughHost(engine, module);
    } catch (const base::core::Exception& failure) {
        FAIL() << failure.getMessage().toUtf8() << "\n" << engine.log();
    }
}

namespace {

void runPluginThroughHost(TestEngine& engine, const ClapModule& module)
{
    engine.start();
    ASSERT_TRUE(engine.connect()) << engine.log();
    engine.listenOnAudioPipe(0);

    SmartPtr<CreatePluginInstanceRequest> create =
        TestEngine::clapCreation(kInstanceId, module.path.c_str(), "");  // the module's first plug-in
    const TestEngine::Response created = engine.waitForReply(engine.send(create));
    ASSERT_TRUE(created.ok) << created.error.toUtf8() << "\n" << engine.log();
    auto* reply = dynamic_cast<CreatePluginInstanceReply*>(created.reply.get());
    ASSERT_NE(reply, nullptr);
    EXPECT_EQ(kInstanceId, reply->_instanceId);
    ASSERT_NE(reply->_instanceState.get(), nullptr);
    // The creation reply reports the plug-in's parameters (as this process counts them itself).
    if (parameterCount(module.path) > 0) {
        EXPECT_FALSE(reply->_instanceState->parameterStates.empty());
    }

    ASSERT_TRUE(engine.connectAudio()) << engine.log();
    const TestEngine::SineRun run = engine.processSine(kInstanceId, kBlocks, kFrames);
    EXPECT_TRUE(run.finite);
    if (module.name == "ZelvorTestPlugin") {
        EXPECT_GT(run.outputEnergy, 1.0) << "the test plug-in's gain passes the sine through";
    }

    engine.destroyAndShutDown(kInstanceId);
}

}  // namespace

INSTANTIATE_TEST_SUITE_P(TestAndInstalledPlugins, EngineClap, testing::ValuesIn(clapModules()),
                         [](const testing::TestParamInfo<ClapModule>& info) {
                             return TestEngine::testName(info.param.name);
                         });

// Audio commands whose fields the host must not trust: each is refused with the designed answer
// (0 for start/stop/clear, -1 for process), nothing is touched out of bounds (the run is under
// AddressSanitizer), and the same pipe then processes a good block.
TEST(EngineClapHostile, AudioCommandsWithOutOfRangeFieldsAreRefusedAndTheNextBlockIsProcessed)
{
    TestEngine engine;
    try {
        engine.start();
        ASSERT_TRUE(engine.connect()) << engine.log();
        engine.listenOnAudioPipe(0);
        SmartPtr<CreatePluginInstanceRequest> create =
            TestEngine::clapCreation(kInstanceId, ZELVOR_TEST_CLAP_PLUGIN_PATH, "com.zelvor.test.gain");
        ASSERT_TRUE(engine.waitForReply(engine.send(create)).ok) << engine.log();
        ASSERT_TRUE(engine.connectAudio()) << engine.log();
        EXPECT_EQ(0, engine.audioCommand(0, zelvor_test::kSlots, kInstanceId)) << "slot past the last";
        EXPECT_EQ(0, engine.audioCommand(0, -1, kInstanceId)) << "negative slot";
        EXPECT_EQ(0, engine.audioCommand(0, 0, 77)) << "unknown instance";
        EXPECT_EQ(5, engine.audioCommand(0, 0, kInstanceId));
        struct Case
        {
            int32_t slot;
            int32_t instance;
            int32_t frames;
        };
        const Case refused[] = {{zelvor_test::kSlots, kInstanceId, kFrames}, {-7, kInstanceId, kFrames},
                                {0, 77, kFrames},       {0, kInstanceId, kFrames + 1},
                                {0, kInstanceId, 1 << 30}, {0, kInstanceId, -5}};
        for (const Case& c : refused)
            EXPECT_EQ(-1, engine.processBlock(c.slot, c.instance, c.frames, false))
                << c.slot << " " << c.instance << " " << c.frames;
        // Event counts in the slot far beyond the lists' capacity are clamped, not trusted.
        uint8_t* slot = engine.slot(0);
        const int32_t huge = 0x7FFFFFFF;
        std::memcpy(slot + plugin_audio_slot::kInputEventCountOffset, &huge, sizeof huge);
        std::memcpy(slot + plugin_audio_slot::kParameterChangeCountOffset, &huge, sizeof huge);
        EXPECT_GE(engine.processBlock(0, kInstanceId, kFrames, true), 0);
        const int32_t none = 0;
        std::memcpy(slot + plugin_audio_slot::kInputEventCountOffset, &none, sizeof none);
        std::memcpy(slot + plugin_audio_slot::kParameterChangeCountOffset, &none, sizeof none);
        EXPECT_GE(engine.processBlock(0, kInstanceId, kFrames, false), 0);
        EXPECT_EQ(5, engine.audioCommand(1, 0, kInstanceId));
        engine.shutdownAudio();
        engine.send(SmartPtr<PluginHostRequest>(new ShutdownRequest()));
        EXPECT_EQ(0, engine.waitForExit()) << engine.log();
    } catch (const base::core::Exception& failure) {
        FAIL() << failure.getMessage().toUtf8() << "\n" << engine.log();
    }
}

namespace {

// DISPLAY left out of the environment for one test (the host program inherits it), put back
// afterwards.
class NoDisplay
{
public:
    NoDisplay()
    {
        if (const char* old = std::getenv("DISPLAY"))
            mOld = old;
        unsetenv("DISPLAY");
    }
    ~NoDisplay()
    {
        if (!mOld.empty())
            setenv("DISPLAY", mOld.c_str(), 1);
    }

private:
    std::string mOld;
};

}  // namespace

// A host without an X display is asked to open the editor of a plug-in whose editor toolkit
// connects to the X server inside gui.create and crashes when it cannot: the host refuses the
// editor with an error line before the plug-in creates anything, and goes on serving the
// engine.
TEST(EngineClapEditor, WithoutADisplayAToolkitEditorIsRefusedAndTheHostGoesOn)
{
    NoDisplay noDisplay;
    TestEngine engine;
    try {
        engine.start();
        ASSERT_TRUE(engine.connect()) << engine.log();
        SmartPtr<CreatePluginInstanceRequest> create =
            TestEngine::clapCreation(kInstanceId, ZELVOR_TEST_CLAP_PLUGIN_PATH, zelvor::testplugin::kEditorToolkitId);
        ASSERT_TRUE(engine.waitForReply(engine.send(create)).ok) << engine.log();
        SmartPtr<OpenGUIRequest> open(new OpenGUIRequest());
        open->_pluginInstanceId = kInstanceId;
        open->_windowTitle = String("Editor");
        open->_displayWidth = 1280;
        open->_displayHeight = 800;
        engine.send(open);
        // No reply of its own: a ping behind it is answered once it ran.
        EXPECT_TRUE(engine.waitForReply(engine.send(new PingRequest())).ok) << engine.log();
        engine.send(SmartPtr<PluginHostRequest>(new ShutdownRequest()));
        EXPECT_EQ(0, engine.waitForExit()) << engine.log();
        EXPECT_NE(std::string::npos, engine.log().find("CLAP: the editor needs an X11 display; none is open"))
            << engine.log();
    } catch (const base::core::Exception& failure) {
        FAIL() << failure.getMessage().toUtf8() << "\n" << engine.log();
    }
}

namespace {

// The engine's audio thread of the test below: blocks for the instance the test names, back to
// back on audio pipe 0, processing started anew whenever the test names a new generation (a new
// instance, or the same one after a restart). Counts the blocks the named generation processed.
class BlockPump
{
public:
    explicit BlockPump(TestEngine& engine)
        : mThread([this, &engine] {
              int64_t started = -1;
              try {
                  while (!mStop.load()) {
                      const int64_t named = mNamed.load();
                      if (named < 0) {
                          std::this_thread::yield();
                          continue;
                      }
                      const int32_t id = static_cast<int32_t>(named & 0xFFFFFFFF);
                      if (named != started) {
                          engine.audioCommand(0, 0, id);
                          started = named;
                          mProcessed = 0;
                          mCounted = named;
                      }
                      if (engine.processBlock(0, id, kFrames, false) >= 0)
                          ++mProcessed;
                  }
              } catch (const base::core::Exception&) {
                  mLost = true;  // the host died: the test's main pipe tells the rest
              }
          })
    {
    }
    ~BlockPump()
    {
        mStop = true;
        mThread.join();
    }

    static int64_t generation(int32_t id, int32_t round) { return (int64_t{round} << 32) | id; }
    void pump(int64_t named) { mNamed = named; }
    // Waits, with a deadline, until the named generation has processed count blocks.
    bool waitForBlocks(int64_t named, int32_t count)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (mCounted.load() != named || mProcessed.load() < count) {
            if (mLost.load() || std::chrono::steady_clock::now() > deadline)
                return false;
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        return true;
    }

private:
    std::atomic<int64_t> mNamed{-1};
    std::atomic<int64_t> mCounted{-1};
    std::atomic<int32_t> mProcessed{0};
    std::atomic<bool> mStop{false};
    std::atomic<bool> mLost{false};
    std::thread mThread;
};

}  // namespace

// The engine must not destroy or restart an instance while one of its blocks runs. An engine
// that does anyway must not make the host use freed memory: blocks run back to back on the
// audio pipe while the main pipe restarts and destroys instance after instance. The host (built
// with AddressSanitizer in the test build) answers every request and ends with 0.
TEST(EngineClapHostile, DestroyAndRestartWhileBlocksRunLeaveTheHostWhole)
{
    TestEngine engine;
    try {
        engine.start();
        ASSERT_TRUE(engine.connect()) << engine.log();
        engine.listenOnAudioPipe(0);
        std::unique_ptr<BlockPump> pump;
        // A round that fails leaves the pump waiting on the host: the host goes first.
        struct KillHostFirst
        {
            TestEngine& engine;
            std::unique_ptr<BlockPump>& pump;
            ~KillHostFirst()
            {
                if (pump)
                    engine.killHost();
            }
        } killHostFirst{engine, pump};
        constexpr int32_t kRounds = 32;
        for (int32_t round = 0; round < kRounds; ++round) {
            const int32_t id = 10 + round;
            SmartPtr<CreatePluginInstanceRequest> create =
                TestEngine::clapCreation(id, ZELVOR_TEST_CLAP_PLUGIN_PATH, "com.zelvor.test.gain");
            create->_audioThreadIndex = round == 0 ? 0 : -1;
            const TestEngine::Response created = engine.waitForReply(engine.send(create));
            ASSERT_TRUE(created.ok) << created.error.toUtf8() << "\n" << engine.log();
            if (round == 0) {
                ASSERT_TRUE(engine.connectAudio()) << engine.log();
                pump = std::make_unique<BlockPump>(engine);
            }
            pump->pump(BlockPump::generation(id, 2 * round));
            ASSERT_TRUE(pump->waitForBlocks(BlockPump::generation(id, 2 * round), 3))
                << "round " << round << "\n" << engine.log();
            if (round % 2 == 1) {
                SmartPtr<ReadyToRestartProcessingRequest> restart(new ReadyToRestartProcessingRequest());
                restart->_pluginInstanceId = id;
                const TestEngine::Response restarted = engine.waitForReply(engine.send(restart));
                EXPECT_TRUE(restarted.ok) << restarted.error.toUtf8();
                pump->pump(BlockPump::generation(id, 2 * round + 1));
                ASSERT_TRUE(pump->waitForBlocks(BlockPump::generation(id, 2 * round + 1), 3))
                    << "round " << round << "\n" << engine.log();
            }
            SmartPtr<DestroyPluginInstanceRequest> destroy(new DestroyPluginInstanceRequest());
            destroy->_pluginInstanceId = id;
            engine.send(destroy);
            ASSERT_TRUE(engine.waitForReply(engine.send(new PingRequest())).ok) << engine.log();
        }
        pump.reset();
        engine.shutdownAudio();
        engine.send(SmartPtr<PluginHostRequest>(new ShutdownRequest()));
        EXPECT_EQ(0, engine.waitForExit()) << engine.log();
    } catch (const base::core::Exception& failure) {
        FAIL() << failure.getMessage().toUtf8() << "\n" << engine.log();
    }
}
