// Instance creation through CreatePluginInstanceRequest on a real PluginHost with the tests' own
// plug-in format: the reply and its place in the batch, every designed failure with its error
// reply (and nothing left registered), ids from the wire, the module's find-or-load (a failed
// load is never revived), destruction, and the unloading of released modules by the tick and at
// shutdown. Time comes from a manual clock.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <unistd.h>
#include <vector>

#include "host/PluginHost.h"
#include "plugin/PluginApi.h"
#include "protocol/InstanceLifecycleRequests.h"
#include "protocol/PluginHostNotification.h"
#include "protocol/PluginHostRequest.h"
#include "support/InstanceTestFixture.h"
#include "support/RecordingHandler.h"
#include "support/TestPluginFormat.h"
#include "undo/PluginUndoHistory.h"
#include "base/core/tests/support/TemporaryFolder.h"

using base::core::SmartPtr;
using base::core::String;

namespace {

// Path of the module that every request from createRequest loads; the second module in these tests
// is "/test/B.clap".
constexpr const char* kModule = "/test/A.clap";

// Also keeps the audio slots whose threads creation asked to start.
class SlotRecordingHandler : public zelvor_test::RecordingHandler
{
public:
    explicit SlotRecordingHandler(PluginHost& host) : RecordingHandler(host) {}
    // Records the slot instead of starting a thread, so a test can check which audio slots
    // creation asked for.
    void startAudioThread(int32_t audioThreadIndex) override
    {
        startedSlots.push_back(audioThreadIndex);
    }
    std::vector<int32_t> startedSlots;
};

bool startsWith(const std::string& text, const std::string& prefix)
{
    return text.compare(0, prefix.size(), prefix) == 0;
}

class InstanceCreation : public ::testing::Test
{
protected:
    // The manual clock is installed before the host is created, so every time the host reads,
    // including the unload delay, comes from it.
    void SetUp() override
    {
        base::core::System::setClockForTesting(&clock);
        PluginHostRequest::registerAll();
        PluginHostNotification::registerAll();
        PluginApi::registerFormat(api);
        host = PluginHost::create(false);
        handler = SmartPtr<SlotRecordingHandler>(new SlotRecordingHandler(*host));
    }

    void TearDown() override
    {
        // References are dropped before the format and clock are cleared, so objects released by
        // the host go away while the format and clock are still installed.
        api.lastInstance = nullptr;
        handler = nullptr;
        host = nullptr;
        PluginApi::clearFormatForTesting(PLUGIN_API_CLAP);
        base::core::System::setClockForTesting(nullptr);
    }

    SmartPtr<CreatePluginInstanceRequest> createRequest(int32_t id)
    {
        SmartPtr<CreatePluginInstanceRequest> request(new CreatePluginInstanceRequest(handler.get()));
        // The async id, sample rate and block size are fixed; the tests vary only the instance id
        // and the fields each case sets.
        request->_asyncRequestId = 1;
        request->_pluginInstanceId = id;
        request->_pluginApi = PLUGIN_API_CLAP;
        request->_pluginLocation = kModule;
        request->_pluginId = "test.plugin";
        request->_sampleRate = 48000;
        request->_blockSize = 256;
        return request;
    }

    // Runs the request as the engine's batch would and returns the batch it answered with.
    std::vector<std::string> run(const SmartPtr<PluginHostRequest>& request)
    {
        // Cleared first so that the batch returned below can only come from this request.
        handler->batches.clear();
        host->receiveRequests({request});
        // Requesting the stop first lets runPlatformLoop handle the queued request and return
        // instead of waiting for more work.
        host->stopPlatformLoop();
        host->runPlatformLoop();
        // An empty vector means the request was answered with no batch at all.
        return handler->batches.empty() ? std::vector<std::string>{} : handler->batches.back();
    }

    std::vector<std::string> create(int32_t id) { return run(createRequest(id)); }

    Plugin* loadedModule()
    {
        const auto& loaded = host->getPluginModules().getLoadedPlugins();
        // The first loaded module, or nullptr when no module is loaded, as after a failed load.
        return loaded.empty() ? nullptr : loaded.front().get();
    }

    ManualClock clock;
    TestPluginApi api{PLUGIN_API_CLAP};
    SmartPtr<PluginHost> host;
    SmartPtr<SlotRecordingHandler> handler;
};

TEST_F(InstanceCreation, CreatesARunningRegisteredInstanceAndAnswersBeforeItsNotifications)
{
    auto request = createRequest(5);
    // Slot 2 and realtime must both reach the outcome: the slot through startAudioThread, realtime
    // through getAppliedRealtime.
    request->_audioThreadIndex = 2;
    request->_realtime = true;
    const auto batch = run(request);

    EXPECT_EQ(std::vector<int32_t>{2}, handler->startedSlots);
    ASSERT_FALSE(batch.empty());
    // The reply must open the batch; every later entry is a notification, never a second reply.
    EXPECT_TRUE(startsWith(batch[0], "CreatePluginInstanceReply(instanceId: 5 ")) << batch[0];
    for (size_t i = 1; i < batch.size(); ++i)
        EXPECT_EQ(std::string::npos, batch[i].find("Reply(")) << batch[i];

    PluginInstance* instance = host->getPluginInstance(5);
    ASSERT_NE(nullptr, instance);
    EXPECT_EQ(api.lastInstance.get(), instance);
    EXPECT_EQ(1, api.lastInstance->activateCalls);
    EXPECT_TRUE(instance->hasNotificationsStarted());
    EXPECT_FALSE(instance->isStateTransferInProgress());
    EXPECT_TRUE(instance->getAppliedRealtime());
    ASSERT_NE(nullptr, loadedModule());
    EXPECT_EQ(1, loadedModule()->getInstanceCount());
}

TEST_F(InstanceCreation, NoAudioSlotStartsNoThread)
{
    create(1);
    EXPECT_TRUE(handler->startedSlots.empty());
    EXPECT_NE(nullptr, host->getPluginInstance(1));
}

// Every failure answers with its error reply and leaves the id free, the module without
// instances and a plug-in that was made destroyed; also a failure that is not the base
// library's exception, which the request's run answers.
TEST_F(InstanceCreation, FailuresAnswerWithTheirErrorReplyAndRegisterNothing)
{
    zelvor_test::TemporaryFolder folder;
    const String newHistory((folder / "new.history").c_str());
    struct Case {
        const char* name;
        int32_t id;
        std::function<void(CreatePluginInstanceRequest&, TestPluginApi&)> arrange;
        const char* reply;
    };
    // Each case changes one thing through arrange and names the exact error text expected; a case
    // that makes no change fails on its id alone.
    const Case cases[] = {
        {"module fails to load", 1, [](auto&, auto& api) { api.failLoad = true; },
         "Could not create plugin instance: Not a plug-in file"},
        {"format not registered", 1, [](auto& r, auto&) { r._pluginApi = PLUGIN_API_VST2; },
         "Could not create plugin instance: Unknown plugin API type: 0"},
        {"unknown plug-in id", 1, [](auto& r, auto&) { r._pluginId = "other"; },
         "Could not create plugin instance: No plug-in with that id in the test module"},
        {"negative id", -3, [](auto&, auto&) {},
         "Could not create plugin instance: Invalid plugin instance id -3"},
        {"id beyond the table limit", 0x7fffffff, [](auto&, auto&) {},
         "Could not create plugin instance: Invalid plugin instance id 2147483647"},
        {"initial preset fails", 1,
         [](auto& r, auto& api) {
             r._presetName = "/presets/broken.testpreset";
             // The script runs on the plug-in instance once it is made, so the preset load throws
             // only after the instance exists.
             api.script = [](TestPluginInstance& i) { i.throwOnLoadPreset = true; };
         },
         "Could not load initial plug-in state: The preset is damaged"},
        {"activation fails", 1,
         [](auto&, auto& api) {
             api.script = [](TestPluginInstance& i) { i.refuseActivation = true; };
         },
         "Could not activate plug-in: The plug-in refused to activate"},
        {"failure after activation", 1,
         [](auto&, auto& api) {
             // Mode 1 throws the base library's exception, which creation wraps with its own
             // prefix; mode 2 below throws a standard exception that only the request's run
             // catches.
             api.script = [](TestPluginInstance& i) { i.throwAfterActivation = 1; };
         },
         "Could not create plugin instance: The plug-in failed after activation"},
        {"standard exception after activation", 1,
         [](auto&, auto& api) {
             api.script = [](TestPluginInstance& i) { i.throwAfterActivation = 2; };
         },
         "Could not run CreatePluginInstanceRequest: a library failed after activation"},
        {"no storage while the undo history is set up", 1,
         [&newHistory](auto& r, auto& api) {
             r._undoHistoryFilePath = newHistory;
             // The instance throws std::bad_alloc when its state is saved, while the new history
             // file is being set up.
             api.script = [](TestPluginInstance& i) { i.throwBadAllocOnSaveState = true; };
         },
         "Could not run CreatePluginInstanceRequest: std::bad_alloc"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Resets the switches the previous case's arrange may have set, so each case tests only
        // its own failure.
        api.failLoad = false;
        api.script = nullptr;
        auto request = createRequest(c.id);
        c.arrange(*request, api);
        const auto batch = run(request);
        // A failure answers with exactly one entry, the error reply, and sends no notifications
        // after it.
        ASSERT_EQ(1u, batch.size());
        EXPECT_TRUE(startsWith(batch[0], std::string("PluginHostErroyReply(errorMessage: \"") +
                                             c.reply + "\")"))
            << batch[0];
        EXPECT_EQ(nullptr, host->getPluginInstance(c.id));
        EXPECT_TRUE(host->getPluginInstances().getObjects().empty());
        // A module may not exist at all, for example after a failed load or with an unregistered
        // format; if one does, it must hold no instances.
        if (Plugin* module = loadedModule()) {
            EXPECT_EQ(0, module->getInstanceCount());
        }
        if (api.lastInstance) {
            // Made and then given up: shut down and destroyed, not left half-alive.
            EXPECT_TRUE(api.lastInstance->isShuttingDown());
            EXPECT_EQ(1, api.lastInstance->destroyCalls);
            EXPECT_FALSE(api.lastInstance->isStateTransferInProgress());
            // Dropped so that the next case's check sees only an instance that case made.
            api.lastInstance = nullptr;
        }
    }
    // The id that failed is free for a good creation afterwards.
    api.script = nullptr;
    // Creating with id 1 succeeds after all the failures, which proves that none of them left the
    // id registered.
    create(1);
    EXPECT_NE(nullptr, host->getPluginInstance(1));
}

// A history file gives the instance its undo history; a state to recover that the history does
// not hold falls back to the initial preset, and the instance still starts.
TEST_F(InstanceCreation, UndoHistoryIsOpenedAndAFailedRecoveryLoadsThePreset)
{
    zelvor_test::TemporaryFolder folder;
    const std::string file = folder / "instance.history";
    auto request = createRequest(4);
    request->_undoHistoryFilePath = String(file.c_str());
    // The history file is new and holds no state 7, so recovery fails and creation falls back to
    // the initial preset.
    request->_isUndoStateMoreRecentThanSavedState = true;
    request->_undoStateId = 7;
    request->_presetName = "/presets/initial.testpreset";
    const auto batch = run(request);
    ASSERT_FALSE(batch.empty());
    EXPECT_TRUE(startsWith(batch[0], "CreatePluginInstanceReply(instanceId: 4 ")) << batch[0];
    PluginInstance* instance = host->getPluginInstance(4);
    ASSERT_NE(nullptr, instance);
    const auto& calls = api.lastInstance->calls;
    EXPECT_NE(calls.end(), std::find(calls.begin(), calls.end(), "loadPreset"));
    // Destroying the instance and then draining the writer thread makes sure the history has been
    // written before the file's existence is checked.
    host->destroyPluginInstance(*instance);
    api.lastInstance = nullptr;
    EXPECT_TRUE(PluginUndoHistory::drainWriterThread());
    EXPECT_EQ(0, ::access(file.c_str(), F_OK));
}

TEST_F(InstanceCreation, DuplicateIdIsRefusedAndKeepsTheRegisteredInstance)
{
    create(3);
    PluginInstance* first = host->getPluginInstance(3);
    ASSERT_NE(nullptr, first);
    // Kept so the second attempt can be shown to have made no new plug-in instance.
    SmartPtr<TestPluginInstance> made = api.lastInstance;

    const auto batch = create(3);
    ASSERT_EQ(1u, batch.size());
    EXPECT_TRUE(startsWith(batch[0], "PluginHostErroyReply(errorMessage: \"Could not create "
                                     "plugin instance: A plugin instance with id 3 already "
                                     "exists\")"))
        << batch[0];
    // The refused duplicate leaves the first instance registered and running: not shutting down,
    // still the only one, with the module counting one instance.
    EXPECT_EQ(first, host->getPluginInstance(3));
    EXPECT_EQ(made, api.lastInstance);  // no second plug-in was made
    EXPECT_EQ(1u, host->getPluginInstances().getObjects().size());
    EXPECT_EQ(1, loadedModule()->getInstanceCount());
    EXPECT_FALSE(first->isShuttingDown());
}

TEST_F(InstanceCreation, FailedLoadIsNotRevivedByTheNextRequest)
{
    api.failLoad = true;
    // The failed load must leave nothing behind, neither a loaded module nor an unload candidate
    // that a later request could revive.
    create(1);
    EXPECT_EQ(1, api.loads);
    EXPECT_TRUE(host->getPluginModules().getUnloadCandidates().empty());
    EXPECT_TRUE(host->getPluginModules().getLoadedPlugins().empty());

    api.failLoad = false;
    // Even within the unload delay, the next request loads the module again from scratch, so the
    // load count goes to 2.
    clock.advanceMillis(10);  // well within the unload delay
    const auto batch = create(1);
    ASSERT_FALSE(batch.empty());
    EXPECT_TRUE(startsWith(batch[0], "CreatePluginInstanceReply(")) << batch[0];
    EXPECT_EQ(2, api.loads);  // loaded afresh
}

TEST_F(InstanceCreation, SecondInstanceOfAModuleSharesItAndDestroyLeavesItLoaded)
{
    // Both instances share the single load of the module.
    create(1);
    create(2);
    EXPECT_EQ(1, api.loads);
    Plugin* module = loadedModule();
    ASSERT_NE(nullptr, module);
    EXPECT_EQ(2, module->getInstanceCount());

    SmartPtr<DestroyPluginInstanceRequest> destroy(new DestroyPluginInstanceRequest(handler.get()));
    destroy->_pluginInstanceId = 1;
    // Instance 2 was made last, so lastInstance is its plug-in; it is kept to check that it
    // survives the first destroy.
    SmartPtr<TestPluginInstance> second = api.lastInstance;
    run(destroy);
    EXPECT_EQ(nullptr, host->getPluginInstance(1));
    EXPECT_EQ(second.get(), host->getPluginInstance(2));
    EXPECT_EQ(1, module->getInstanceCount());

    destroy = new DestroyPluginInstanceRequest(handler.get());
    destroy->_pluginInstanceId = 2;
    run(destroy);
    EXPECT_EQ(1, second->destroyCalls);
    EXPECT_TRUE(host->getPluginInstances().getObjects().empty());
    // Destroying the last instance does not unload the module; it stays loaded with no instances.
    EXPECT_EQ(module, loadedModule());  // kept until unused modules are unloaded
    EXPECT_EQ(0, module->getInstanceCount());
}

TEST_F(InstanceCreation, UnloadUnusedPluginsAtShutdownKeepsModulesWithInstances)
{
    create(1);
    auto request = createRequest(2);
    request->_pluginLocation = "/test/B.clap";
    run(request);
    SmartPtr<DestroyPluginInstanceRequest> destroy(new DestroyPluginInstanceRequest(handler.get()));
    destroy->_pluginInstanceId = 2;
    // The test's reference to B's plug-in is dropped so that nothing outside the host keeps it
    // alive after the destroy.
    api.lastInstance = nullptr;
    run(destroy);

    // Only B's module, with no instances left, is unloaded; A keeps its instance, and no module
    // stays waiting as a candidate.
    host->unloadUnusedPlugins();
    const auto& loaded = host->getPluginModules().getLoadedPlugins();
    ASSERT_EQ(1u, loaded.size());
    EXPECT_EQ(String(kModule), loaded.front()->getPath());
    EXPECT_TRUE(host->getPluginModules().getUnloadCandidates().empty());
}

// A module released on the main thread by another holder (a scan, say) waits for the tick:
// unloaded at the first tick 3001 ms or more later, revived by a request before that.
TEST_F(InstanceCreation, TickUnloadsAReleasedModuleAfterTheDelayAndARequestRevivesItBefore)
{
    // Loads a module, marks the load complete and drops the only outside reference, which leaves
    // the module to the host as an unload candidate; the raw pointer is kept only for comparison.
    auto release = [&](const char* path) {
        SmartPtr<Plugin> held = api.loadPlugin(host.get(), path);
        held->markLoadCompleted();
        Plugin* plugin = held.get();
        held = nullptr;
        return plugin;
    };
    Plugin* a = release(kModule);
    Plugin* b = release("/test/B.clap");
    ASSERT_EQ(2u, host->getPluginModules().getUnloadCandidates().size());

    // At 2999 ms neither module is due yet; the request takes A back from the candidates without a
    // new load, so the loads stay at the 2 made by release.
    clock.advanceMillis(2999);
    create(1);  // revives A: same object, no new load
    EXPECT_EQ(2, api.loads);
    EXPECT_EQ(a, loadedModule());
    EXPECT_EQ(std::vector<Plugin*>{b}, host->getPluginModules().getUnloadCandidates());

    // At exactly 3000 ms the tick still keeps B, because unloading needs at least 3001 ms.
    clock.advanceMillis(1);
    host->beginEvent();
    host->onTimer();
    host->endEvent();
    EXPECT_EQ(std::vector<Plugin*>{b}, host->getPluginModules().getUnloadCandidates());

    // At 3001 ms the tick unloads B, while A, which is in use by instance 1, stays loaded.
    clock.advanceMillis(1);
    host->beginEvent();
    host->onTimer();
    host->endEvent();
    EXPECT_TRUE(host->getPluginModules().getUnloadCandidates().empty());
    EXPECT_EQ(a, loadedModule());
}

}  // namespace
