// VST 2 plug-ins through the real host program, as the engine drives them (TestEngine.h): the
// project's VST 2 test plug-in and every VST 2 plug-in that zam-plugins installed in /usr/lib/vst
// are created, process 86 blocks of 256 frames of a sine with finite output, are destroyed, and
// the host ends with 0. A plug-in that crashes in process costs only its host process.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>
#include <cmath>
#include <string>
#include <vector>

#include "TestEngine.h"
#include "base/core/Exception.h"
#include "protocol/PluginInstanceState.h"
#include "pluginhost/testplugins/vst2/TestVst2Ids.h"
#include "support/ZamPluginFiles.h"

using base::core::SmartPtr;
using zelvor_test::TestEngine;

namespace {

constexpr int32_t kFrames = 256;
constexpr int32_t kBlocks = 86;
constexpr int32_t kInstanceId = 1;

struct Vst2Module
{
    std::string name;
    std::string path;
    std::string pluginId;
};

std::vector<Vst2Module> vst2Modules()
{
    std::vector<Vst2Module> modules{{"ZelvorTestVst2", ZELVOR_TEST_VST2_PLUGIN_PATH, ""},
                                    {"ZelvorTestVst2ShellSynth", ZELVOR_TEST_VST2_SHELL_PATH,
                                     std::to_string(zelvor::testvst2::kSynthId)}};
    // zam-plugins' modules only: the folder may hold any other package's.
    for (const std::string& path : zelvor_test::zamPluginFiles("/usr/lib/vst", ".so")) {
        const std::string file = zelvor_test::zamPluginFileName(path);
        std::string name = file.substr(0, file.size() - 3);
        std::replace(name.begin(), name.end(), '-', '_');
        modules.push_back({name, path, ""});
    }
    return modules;
}

SmartPtr<CreatePluginInstanceRequest> vst2Creation(const Vst2Module& module)
{
    SmartPtr<CreatePluginInstanceRequest> create =
        TestEngine::clapCreation(kInstanceId, module.path.c_str(), module.pluginId.c_str());
    create->_pluginApi = 0;  // VST 2
    return create;
}

class EngineVst2 : public testing::TestWithParam<Vst2Module>
{
};

void runPluginThroughHost(TestEngine& engine, const Vst2Module& module)
{
    engine.start();
    ASSERT_TRUE(engine.connect()) << engine.log();
    engine.listenOnAudioPipe(0);

    const TestEngine::Response created = engine.waitForReply(engine.send(vst2Creation(module)));
    ASSERT_TRUE(created.ok) << created.error.toUtf8() << "\n" << engine.log();
    auto* reply = dynamic_cast<CreatePluginInstanceReply*>(created.reply.get());
    ASSERT_NE(reply, nullptr);
    ASSERT_NE(reply->_instanceState.get(), nullptr);

    ASSERT_TRUE(engine.connectAudio()) << engine.log();
    const TestEngine::SineRun run = engine.processSine(kInstanceId, kBlocks, kFrames);
    EXPECT_TRUE(run.finite);
    if (module.name == "ZelvorTestVst2") {
        EXPECT_GT(run.outputEnergy, 1.0) << "the test gain passes the sine through";
        EXPECT_EQ(reply->_instanceState->parameterStates.size(), 2u) << "two automatable parameters";
    }

    engine.destroyAndShutDown(kInstanceId);
}

void PrintTo(const Vst2Module& module, std::ostream* out)
{
    *out << module.path;
}

}  // namespace

TEST_P(EngineVst2, PluginIsCreatedProcessesASineAndIsDestroyedAndTheHostEndsWithZero)
{
    TestEngine engine;
    try {
        runPluginThroughHost(engine, GetParam());
    } catch (const base::core::Exception& failure) {
        FAIL() << failure.getMessage().toUtf8() << "\n" << engine.log();
    }
}

INSTANTIATE_TEST_SUITE_P(TestAndInstalledPlugins, EngineVst2, testing::ValuesIn(vst2Modules()),
                         [](const testing::TestParamInfo<Vst2Module>& info) { return info.param.name; });

TEST(EngineVst2Hostile, APluginThatCrashesInProcessCostsOnlyItsHostProcess)
{
    TestEngine engine;
    engine.start();
    ASSERT_TRUE(engine.connect()) << engine.log();
    engine.listenOnAudioPipe(0);
    const Vst2Module crashing{"crashing", ZELVOR_TEST_VST2_SHELL_PATH,
                              std::to_string(zelvor::testvst2::kCrashingId)};
    ASSERT_TRUE(engine.waitForReply(engine.send(vst2Creation(crashing))).ok) << engine.log();
    ASSERT_TRUE(engine.connectAudio()) << engine.log();
    EXPECT_EQ(5, engine.audioCommand(0, 0, kInstanceId));
    // The host process ends inside the block; the engine sees its pipe end, nothing more.
    EXPECT_THROW(engine.processBlock(0, kInstanceId, kFrames, true), base::core::IOException);
    EXPECT_NE(0, engine.waitForExit());
}

TEST(EngineVst2Hostile, APluginThatHangsInProcessLeavesTheHostsMainThreadAnswering)
{
    TestEngine engine;
    engine.start();
    ASSERT_TRUE(engine.connect()) << engine.log();
    engine.listenOnAudioPipe(0);
    const Vst2Module hanging{"hanging", ZELVOR_TEST_VST2_SHELL_PATH, std::to_string(zelvor::testvst2::kHangingId)};
    ASSERT_TRUE(engine.waitForReply(engine.send(vst2Creation(hanging))).ok) << engine.log();
    ASSERT_TRUE(engine.connectAudio()) << engine.log();
    EXPECT_EQ(5, engine.audioCommand(0, 0, kInstanceId));
    // The block never comes back; the engine's audio thread waits on its pipe.
    std::atomic<bool> blockEnded{false};
    std::thread audio([&] {
        try {
            engine.processBlock(0, kInstanceId, kFrames, true);
        } catch (const base::core::Exception&) {
        }
        blockEnded = true;
    });
    // The host's main thread still answers while its audio thread is stuck in the plug-in.
    const TestEngine::Response pong = engine.waitForReply(engine.send(new PingRequest()));
    EXPECT_TRUE(pong.ok) << engine.log();
    EXPECT_FALSE(blockEnded.load());
    // The engine gives up on the host: only that process ends, and the waiting block with it.
    engine.killHost();
    audio.join();
    EXPECT_TRUE(blockEnded.load());
    EXPECT_NE(0, engine.waitForExit());
}
