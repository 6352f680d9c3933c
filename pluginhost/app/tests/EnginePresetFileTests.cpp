// Preset files through the real host program as the engine drives it (TestEngine.h): a FIFO that
// nobody writes to, named as a preset of each format, is answered with an error reply at once,
// and the host goes on serving its instances; a preset whose name is as long as a name may be is
// saved by each format.
#include <gtest/gtest.h>


#include <algorithm>
#include <string>
#include <vector>

#include "TestEngine.h"
#include "Vst3TestPluginModes.h"
#include "base/core/Exception.h"
#include "pluginhost/testplugins/clap/TestPluginModes.h"
#include "protocol/PresetRequests.h"
#include "support/FifoReaderProbe.h"
#include "support/TemporaryFolder.h"

using base::core::SmartPtr;
using base::core::String;
using zelvor_test::FifoReaderProbe;
using zelvor_test::TemporaryFolder;
using zelvor_test::TestEngine;

namespace {

// The instances the tests use, one test gain plug-in of each format.
enum : int32_t { kClap = 1, kVst3 = 2, kVst2 = 3 };

// Starts the host program and creates kClap, kVst3 and kVst2 (a fatal failure when that fails).
void startWithOneGainOfEachFormat(TestEngine& engine)
{
    engine.start();
    ASSERT_TRUE(engine.connect()) << engine.log();
    SmartPtr<CreatePluginInstanceRequest> clap =
        TestEngine::clapCreation(kClap, ZELVOR_TEST_CLAP_PLUGIN_PATH, zelvor::testplugin::kGainId);
    SmartPtr<CreatePluginInstanceRequest> vst3 =
        TestEngine::clapCreation(kVst3, ZELVOR_TEST_VST3_PLUGIN_PATH, vst3_test_plugin::kGainId);
    vst3->_pluginApi = 1;
    SmartPtr<CreatePluginInstanceRequest> vst2 = TestEngine::clapCreation(kVst2, ZELVOR_TEST_VST2_PLUGIN_PATH, "");
    vst2->_pluginApi = 0;
    for (const auto& create : {clap, vst3, vst2}) {
        const TestEngine::Response created = engine.waitForReply(engine.send(create));
        ASSERT_TRUE(created.ok) << created.error.toUtf8() << "\n" << engine.log();
    }
}

}  // namespace

TEST(EnginePresetFiles, AFifoNamedAsAPresetOfEachFormatIsRefusedAndTheHostGoesOn)
{
    TemporaryFolder folder;
    TestEngine engine;
    try {
        startWithOneGainOfEachFormat(engine);
        if (HasFatalFailure())
            return;

        const std::string notRegular = ": Not a regular file";
        const struct
        {
            int32_t instance;
            const char* name;
            std::string refusal;
        } cases[] = {
            {kClap, "fifo.clap-preset", "Could not open file for random access: " + (folder / "fifo.clap-preset") + notRegular},
            {kVst3, "fifo.vstpreset", "Could not open " + (folder / "fifo.vstpreset") + " for reading" + notRegular},
            {kVst3, "fifo.state", "Could not open file for random access: " + (folder / "fifo.state") + notRegular},
            {kVst2, "fifo.fxp", "Could not open file for random access: " + (folder / "fifo.fxp") + notRegular},
            {kVst2, "fifo.fxb", "Could not open file for random access: " + (folder / "fifo.fxb") + notRegular},
            {kVst2, "fifo.h2p", "Could not open file for random access: " + (folder / "fifo.h2p") + notRegular},
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(c.name);
            const FifoReaderProbe fifo(folder / c.name);
            SmartPtr<LoadPresetRequest> load(new LoadPresetRequest());
            load->_pluginInstanceId = c.instance;
            load->_presetPath = String(fifo.path().c_str());
            TestEngine::Response loaded;
            EXPECT_TRUE(fifo.returnsWithin([&] { loaded = engine.waitForReply(engine.send(load)); }));
            EXPECT_FALSE(loaded.ok);
            EXPECT_EQ("Could not load preset: " + c.refusal, loaded.error.toUtf8()) << engine.log();
            EXPECT_TRUE(engine.waitForReply(engine.send(SmartPtr<PluginHostRequest>(new PingRequest()))).ok);
        }
        engine.send(SmartPtr<PluginHostRequest>(new ShutdownRequest()));
        EXPECT_EQ(0, engine.waitForExit()) << engine.log();
    } catch (const base::core::Exception& failure) {
        FAIL() << failure.getMessage().toUtf8() << "\n" << engine.log();
    }
}

// A save goes through a temporary file beside the preset whose name adds 21 bytes to the
// preset's; a preset named with up to 255 bytes (the longest name a file may have) is still
// saved by every format, and loads back.
TEST(EnginePresetFiles, APresetWithTheLongestNameAFileMayHaveIsSavedByEachFormat)
{
    TemporaryFolder folder;
    TestEngine engine;
    try {
        startWithOneGainOfEachFormat(engine);
        if (HasFatalFailure())
            return;
        const struct
        {
            int32_t instance;
            std::string extension;
        } formats[] = {{kClap, ".clap-preset"}, {kVst3, ".vstpreset"}, {kVst2, ".fxp"}, {kVst2, ".fxb"}};
        std::vector<std::string> saved;
        for (const size_t length : {size_t{255}, size_t{250}}) {
            for (const auto& format : formats) {
                const std::string name = std::string(length - format.extension.size(), 'n') + format.extension;
                SCOPED_TRACE(std::to_string(length) + " bytes, " + format.extension);
                SmartPtr<SavePresetRequest> save(new SavePresetRequest());
                save->_pluginInstanceId = format.instance;
                save->_presetPath = String((folder / name).c_str());
                const TestEngine::Response answer = engine.waitForReply(engine.send(save));
                EXPECT_TRUE(answer.ok) << answer.error.toUtf8() << "\n" << engine.log();
                EXPECT_FALSE(TemporaryFolder::readFile(folder / name).empty());
                SmartPtr<LoadPresetRequest> load(new LoadPresetRequest());
                load->_pluginInstanceId = format.instance;
                load->_presetPath = save->_presetPath;
                const TestEngine::Response loaded = engine.waitForReply(engine.send(load));
                EXPECT_TRUE(loaded.ok) << loaded.error.toUtf8();
                saved.push_back(name);
            }
        }
        std::sort(saved.begin(), saved.end());
        EXPECT_EQ(saved, TemporaryFolder::namesIn(folder.path())) << "no temporary file is left";
        engine.send(SmartPtr<PluginHostRequest>(new ShutdownRequest()));
        EXPECT_EQ(0, engine.waitForExit()) << engine.log();
    } catch (const base::core::Exception& failure) {
        FAIL() << failure.getMessage().toUtf8() << "\n" << engine.log();
    }
}
