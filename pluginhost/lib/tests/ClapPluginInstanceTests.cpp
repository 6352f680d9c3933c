// ClapPluginInstance's life cycle against real plug-ins of the project's test module (dlopen):
// creation and its failures, the note dialect, audio-port buses, bus activation while inactive
// and active, render mode, voice info, deactivation order and destruction; also the broken
// answers of the garbage plug-in.
#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <thread>
#include <vector>

#include "base/core/SmartPtr.h"
#include "base/core/String.h"
#include "host/PluginAudioContext.h"
#include "plugin/PluginException.h"
#include "plugin/PluginIOState.h"
#include "pluginhost/testplugins/clap/TestPluginModes.h"
#include "protocol/AllNotifications.h"
#include "support/TextCount.h"
#include "support/ClapInstanceTestFixture.h"
#include "support/StdoutCapture.h"

namespace zelvor_test {
namespace {

using base::core::SmartPtr;
using base::core::String;
using namespace zelvor::testplugin;

using ClapPluginInstanceTest = ClapInstanceTestFixture;

using zelvor_test::countOf;

// Loads the module fresh on each call and tries one creation. A failure must leave created null
// and yields the PluginException's text; "(no exception)" makes an unexpected success show up as a
// mismatch.
std::string creationMessage(const char* pluginId, const char* path = ZELVOR_TEST_CLAP_PLUGIN_PATH)
{
    SmartPtr<ClapPlugin> module(new ClapPlugin(nullptr, String(path)));
    module->load();
    SmartPtr<PluginInstance> created;
    try {
        module->createInstance(created, 1, String(pluginId), 48000, 512, true, 0, String(), String());
    } catch (const PluginException& e) {
        EXPECT_EQ(created.get(), nullptr);
        return e.getMessage().toUtf8();
    }
    return "(no exception)";
}

// An audio context that only carries the instance into the processing state.
class IdleAudioContext : public PluginAudioContext
{
public:
    // The overrides do nothing and process reports 0. The context exists only so that
    // audioStartProcessing can carry the instance into the Processing state.
    explicit IdleAudioContext(const PluginIOState& state) : PluginAudioContext(64, state) {}
    void startProcessing() override {}
    int32_t process(int32_t, bool, bool) override { return 0; }
    void stopProcessing() override {}
    void clearBuffers() override {}
};

TEST_F(ClapPluginInstanceTest, CreationFailuresNameThePluginAndTheStep)
{
    // The leak checker also shows that the plug-in whose init failed was destroyed.
    EXPECT_EQ(creationMessage(kInitFailsId),
              std::string("Could not create CLAP instance for plugin id: ") + kInitFailsId + "; init() returned false");
    // Each failing step of creation gives its own suffix after the shared prefix naming the
    // plug-in id.
    EXPECT_EQ(creationMessage("com.zelvor.test.unknown"),
              "Could not create CLAP instance for plugin id: com.zelvor.test.unknown; create_plugin() returned null");
    EXPECT_EQ(creationMessage("fixture.odd", ZELVOR_FIXTURE_CLAP_NO_CREATE),
              "Could not create CLAP instance for plugin id: fixture.odd; create_plugin() was not set");

    // A module without a factory is only required to throw a PluginException and leave created
    // null.
    SmartPtr<ClapPlugin> noFactory(new ClapPlugin(nullptr, String(ZELVOR_FIXTURE_CLAP_NO_FACTORY)));
    noFactory->load();
    SmartPtr<PluginInstance> created;
    EXPECT_THROW(noFactory->createInstance(created, 1, String(kGainId), 48000, 512, true, 0, String(), String()),
                 PluginException);
    EXPECT_EQ(created.get(), nullptr);
}

TEST_F(ClapPluginInstanceTest, AnEmptyIdCreatesTheFirstListedPlugin)
{
    // An empty id picks the first plug-in the module lists, here the gain plug-in.
    SmartPtr<ClapPluginInstance> instance = create("");
    ASSERT_TRUE(instance);
    EXPECT_EQ(instance->getPluginId().toUtf8(), kGainId);
    EXPECT_EQ(instance->getProductName().toUtf8(), "Test Gain");
    EXPECT_EQ(instance->getVendorName().toUtf8(), kVendor);
    EXPECT_EQ(instance->getVersion().toUtf8(), kVersion);
    EXPECT_EQ(instance->getCategory().toUtf8(), "");
    EXPECT_TRUE(instance->isPluginCreated());
    EXPECT_EQ(instance->getActivationState(), PluginInstance::Inactive);
}

TEST_F(ClapPluginInstanceTest, TheFirstInputNotePortChoosesTheDialect)
{
    struct Case {
        const char* pluginId;
        uint32_t dialect;
        bool hasNoteInput;
    };
    // The table's expectations: a port offering MIDI and MPE yields the MPE dialect, a port with
    // no dialect falls back to CLAP while still counting as note input, and a plug-in with no note
    // ports falls back to CLAP without note input.
    const Case cases[] = {
        {kGainId, CLAP_NOTE_DIALECT_CLAP, true},                      // CLAP and MIDI
        {kLabDialectMidiMpeId, CLAP_NOTE_DIALECT_MIDI_MPE, true},     // MIDI and MPE, prefers MIDI
        {kLabDialectMidiId, CLAP_NOTE_DIALECT_MIDI, true},            // MIDI only
        {kLabDialectNoneId, CLAP_NOTE_DIALECT_CLAP, true},            // none at all
        {kLabNoNotePortsId, CLAP_NOTE_DIALECT_CLAP, false},           // no ports
    };
    for (const Case& c : cases) {
        SmartPtr<ClapPluginInstance> instance = create(c.pluginId);
        EXPECT_EQ(instance->getNoteDialect(), c.dialect) << c.pluginId;
        EXPECT_EQ(instance->hasNoteInput(), c.hasNoteInput) << c.pluginId;
        // SysEx acceptance follows note input, MPE support follows the MPE dialect only, and note
        // expressions follow the CLAP dialect only, so the plug-in without note ports still
        // reports note expressions.
        EXPECT_EQ(instance->acceptsSysEx(), c.hasNoteInput) << c.pluginId;
        EXPECT_EQ(instance->supportsMpe(), c.dialect == CLAP_NOTE_DIALECT_MIDI_MPE) << c.pluginId;
        EXPECT_EQ(instance->supportsNoteExpressions(), c.dialect == CLAP_NOTE_DIALECT_CLAP) << c.pluginId;
    }
}

TEST_F(ClapPluginInstanceTest, AudioPortsBecomeBusesWithConsecutiveChannels)
{
    SmartPtr<ClapPluginInstance> instance = create(kLabId);
    start(*instance, true);  // building the IO state lists the buses too
    // Two rounds show that listing the buses again gives the same result.
    for (int round = 0; round < 2; ++round) {
        std::vector<SmartPtr<PluginAudioBus>> inputs;
        instance->getAudioInputBuses(inputs);
        // Port 2 fails and is left out without advancing the numbering; port 1 claims main.
        ASSERT_EQ(inputs.size(), 3u);
        const struct {
            const char* name;
            int32_t first;
            int32_t count;
            bool main;
        } expected[] = {{"In A", 0, 2, true}, {"In B", 2, 2, false}, {"In D", 4, 1, false}};
        for (size_t i = 0; i < 3; ++i) {
            EXPECT_EQ(inputs[i]->name.toUtf8(), expected[i].name);
            ASSERT_EQ(inputs[i]->channelIndexes.size(), size_t(expected[i].count)) << i;
            EXPECT_EQ(inputs[i]->channelIndexes.front(), expected[i].first) << i;
            EXPECT_EQ(inputs[i]->isMain, expected[i].main) << i;
        }
    }
    // The second main port is reported once, however often the buses are listed.
    std::vector<std::string> reports;
    for (const auto& report : takeQueuedOf<PluginMisbehavingNotification>())
        reports.push_back(report->_reason.toUtf8());
    // Counts occurrences in the printed vector: one report across the IO-state build and both
    // listings.
    EXPECT_EQ(countOf(::testing::PrintToString(reports), "Only the first audio port can be main"), 1u)
        << ::testing::PrintToString(reports);

    std::vector<SmartPtr<PluginAudioBus>> outputs;
    instance->getAudioOutputBuses(outputs);
    ASSERT_EQ(outputs.size(), 1u);
    EXPECT_EQ(outputs[0]->name.toUtf8(), "Out");
    // Output channel numbering starts again at 0, separate from the inputs.
    EXPECT_EQ(outputs[0]->channelIndexes, (std::vector<int32_t>{0, 1}));
}

TEST_F(ClapPluginInstanceTest, BrokenPortCountsNamesAndLatencyStayBounded)
{
    // The garbage plug-in answers UINT32_MAX input ports (only index 0 exists, its name without
    // a terminator) and a latency of UINT32_MAX.
    SmartPtr<ClapPluginInstance> instance = create(kGarbageId);
    std::vector<SmartPtr<PluginAudioBus>> inputs;
    instance->getAudioInputBuses(inputs);
    // The unbounded answers end as one bus, a name cut to CLAP_NAME_SIZE characters, and a latency
    // held at INT32_MAX.
    ASSERT_EQ(inputs.size(), 1u);
    EXPECT_EQ(inputs[0]->name.toUtf8(), std::string(CLAP_NAME_SIZE, 'n'));
    EXPECT_EQ(instance->getLatency(), INT32_MAX);
    EXPECT_TRUE(instance->hasNoteInput());
}

TEST_F(ClapPluginInstanceTest, BusActivationGoesToThePluginWhileInactiveAndWaitsForTheRestartWhileActive)
{
    SmartPtr<ClapPluginInstance> instance = create(kLabId);
    clearJournal(*instance);
    instance->setAudioInputBusActive(1, false);
    // While inactive, the wish goes straight to the plug-in as a single set_active call for input
    // 1.
    EXPECT_EQ(journal(*instance), (std::vector<std::string>{"set_active in 1 0 32"}));

    {
        // A refusal is one error line and nothing else.
        StdoutCapture capture;
        instance->setAudioInputBusActive(3, false);
        // A refused wish produces exactly one error line.
        EXPECT_EQ(countOf(capture.text(), "CLAP: failed to activate audio input bus index: 3, is_active: false"), 1u)
            << capture.text();
    }
    // Out-of-range indexes, above or below, throw a PluginException rather than reaching the
    // plug-in.
    EXPECT_THROW(instance->setAudioInputBusActive(128, true), PluginException);
    EXPECT_THROW(instance->setAudioOutputBusActive(-1, true), PluginException);

    start(*instance);
    ASSERT_EQ(instance->getActivationState(), PluginInstance::Active);
    clearJournal(*instance);
    // While active, an unchanged wish sets no flag; a changed one only sets IoBusesActiveState and
    // makes no plug-in call until the restart.
    instance->setAudioOutputBusActive(0, true);  // unchanged: nothing to restart for
    EXPECT_FALSE(instance->getStateChangeFlags().isSet(StateChangeFlags::IoBusesActiveState));
    instance->setAudioOutputBusActive(0, false);
    EXPECT_TRUE(instance->getStateChangeFlags().isSet(StateChangeFlags::IoBusesActiveState));
    EXPECT_TRUE(journal(*instance).empty());

    // The restart applies every stored wish, then activates.
    instance->deactivate();
    clearJournal(*instance);
    instance->activate();
    // After the render mode, every port's stored wish is sent, changed or not, and activate comes
    // last. Input 3's 0 is the wish the plug-in refused earlier, sent again.
    EXPECT_EQ(journal(*instance),
              (std::vector<std::string>{"render 0", "set_active in 0 1 32", "set_active in 1 0 32", "set_active in 2 1 32",
                                        "set_active in 3 0 32", "set_active out 0 0 32", "activate 48000 512 512"}));
}

TEST_F(ClapPluginInstanceTest, WithoutTheActivationExtensionBusWishesAreIgnored)
{
    SmartPtr<ClapPluginInstance> instance = create(kGainId);
    // The gain plug-in lacks the activation extension, so even index 500 passes silently.
    instance->setAudioInputBusActive(500, false);  // not even range-checked: nothing is recorded
    instance->setAudioOutputBusActive(0, false);
    start(*instance);
    EXPECT_EQ(instance->getActivationState(), PluginInstance::Active);
    // No flag is set, so no restart is requested.
    EXPECT_FALSE(instance->getStateChangeFlags().isSet(StateChangeFlags::IoBusesActiveState));
}

TEST_F(ClapPluginInstanceTest, PortsBeyondTheWishBitsDoNotStopActivation)
{
    SmartPtr<ClapPluginInstance> instance = create(kLabManyPortsId);
    clearJournal(*instance);
    instance->activate();
    const std::vector<std::string> lines = journal(*instance);
    // The journal holds 128 lines with input 127's set_active last, then activate; the ports
    // beyond those get no set_active line, yet activation succeeds.
    ASSERT_EQ(lines.size(), 129u);
    EXPECT_EQ(lines[127], "set_active in 127 1 32");
    EXPECT_EQ(lines[128], "activate 48000 512 512");
    EXPECT_EQ(instance->getActivationState(), PluginInstance::Active);
    std::vector<SmartPtr<PluginAudioBus>> inputs;
    instance->getAudioInputBuses(inputs);
    ASSERT_EQ(inputs.size(), kLabManyPortsCount);
    // Every port is still a bus, one channel each, so the last bus gets channel count − 1.
    EXPECT_EQ(inputs.back()->channelIndexes, (std::vector<int32_t>{int32_t(kLabManyPortsCount) - 1}));
}

TEST_F(ClapPluginInstanceTest, RenderModeFollowsTheRealtimeFlag)
{
    for (bool realtime : {true, false}) {
        SmartPtr<ClapPluginInstance> instance = create(kLabId, realtime);
        clearJournal(*instance);
        instance->activate();
        ASSERT_FALSE(journal(*instance).empty());
        // The render mode is the first call on activation: realtime gives "render 0", offline
        // gives "render 1".
        EXPECT_EQ(journal(*instance).front(), realtime ? "render 0" : "render 1");
    }
}

TEST_F(ClapPluginInstanceTest, VoiceInfoIsCorrectedAndReportedOnce)
{
    struct Case {
        const char* pluginId;
        std::vector<std::string> reports;
        uint32_t count;
        uint32_t capacity;
        bool overlapping;
    };
    // The lab plug-in reports a count and capacity below 1, corrected to 1 and 1; the other
    // reports a capacity below its count, and its capacity is raised to equal the count of 4.
    const Case cases[] = {
        {kLabId, {"voice info has a voice_count < 1", "voice info has a voice_capacity < 1"}, 1, 1, false},
        {kLabVoices84Id, {"voice info has a voice_capacity < voice_count"}, 4, 4, true},
    };
    for (const Case& c : cases) {
        // The creation sends the voice info for the first time; later sends report nothing new.
        SmartPtr<ClapPluginInstance> instance = create(c.pluginId);
        start(*instance, true);
        // Round 0 drains what creation and start queued; rounds 1 and 2 send the voice info again
        // and must add no reports but exactly one info each.
        for (int round = 0; round < 3; ++round) {
            if (round > 0)
                instance->sendVoiceInfo();
            std::vector<std::string> reports;
            std::vector<SmartPtr<PluginVoiceInfoNotification>> infos;
            for (const auto& response : takeQueued()) {
                if (auto* report = dynamic_cast<PluginMisbehavingNotification*>(response.get())) {
                    // Only voice reports count, because the lab plug-in also reports its
                    // audio-port problem.
                    if (report->_reason.toUtf8().find("voice") != std::string::npos)
                        reports.push_back(report->_reason.toUtf8());
                }
                if (auto* info = dynamic_cast<PluginVoiceInfoNotification*>(response.get()))
                    infos.push_back(SmartPtr<PluginVoiceInfoNotification>(info));
            }
            EXPECT_EQ(reports, round == 0 ? c.reports : std::vector<std::string>{}) << c.pluginId;
            // Round 0's infos are not checked, only its reports.
            if (round == 0)
                continue;
            ASSERT_EQ(infos.size(), 1u) << c.pluginId;
            EXPECT_EQ(infos[0]->_voiceCount, c.count) << c.pluginId;
            EXPECT_EQ(infos[0]->_voiceCapacity, c.capacity) << c.pluginId;
            EXPECT_EQ(infos[0]->_supportsOverlappingNotes, c.overlapping) << c.pluginId;
        }
    }
}

TEST_F(ClapPluginInstanceTest, DeactivatingWhileProcessingStopsFirst)
{
    SmartPtr<ClapPluginInstance> instance = createStarted(kLabId);
    IdleAudioContext context(*instance->getIOState());
    instance->audioStartProcessing(context);
    ASSERT_EQ(instance->getActivationState(), PluginInstance::Processing);
    clearJournal(*instance);
    instance->deactivate();
    // A processing instance is stopped before it is deactivated, in that order.
    EXPECT_EQ(journal(*instance), (std::vector<std::string>{"stop_processing", "deactivate"}));
    EXPECT_EQ(instance->getActivationState(), PluginInstance::Inactive);
    // A second deactivate on an inactive instance makes no further plug-in call.
    instance->deactivate();  // inactive: nothing more
    EXPECT_EQ(journal(*instance).size(), 2u);
}

TEST_F(ClapPluginInstanceTest, ARefusedActivationLeavesTheInstanceInactive)
{
    SmartPtr<ClapPluginInstance> instance = create(kActivateFailsId);
    instance->activate();
    // When the plug-in refuses activate, the state stays Inactive.
    EXPECT_EQ(instance->getActivationState(), PluginInstance::Inactive);
}

TEST_F(ClapPluginInstanceTest, DestroyForgetsThePluginAndItsExtensions)
{
    SmartPtr<ClapPluginInstance> instance = createStarted(kGainId);
    instance->shutDown();
    EXPECT_EQ(instance->getActivationState(), PluginInstance::ShutDown);
    EXPECT_FALSE(instance->isPluginCreated());
    EXPECT_EQ(instance->getClapPlugin(), nullptr);
    // Nothing is asked of the gone plug-in, and nothing is reported as misbehaviour.
    EXPECT_EQ(instance->getLatency(), 0);
    std::vector<SmartPtr<PluginAudioBus>> inputs;
    instance->getAudioInputBuses(inputs);
    EXPECT_TRUE(inputs.empty());
    instance->destroy();
    // Neither the queries nor the later destroy produce a misbehaviour report.
    EXPECT_TRUE(takeQueuedOf<PluginMisbehavingNotification>().empty());
}

}  // namespace
// An instance outside a host (the tools make such instances) has no main thread and no main
// loop. The callbacks of its editor, note, display, context-menu and parameter tables still end
// in their one boundary: from the plug-in's main thread or any other, they answer without
// reaching for the host that is not there (and without work posted to nobody).
TEST(ClapInstanceOutsideAHost, TheCallbacksOfTheConcernsAnswerWithoutAHost)
{
    SmartPtr<ClapPlugin> module(new ClapPlugin(nullptr, String(ZELVOR_TEST_CLAP_PLUGIN_PATH)));
    module->load();
    SmartPtr<PluginInstance> made;
    module->createInstance(made, 1, String(kEditorId), 48000, 512, true, 0, String(), String());
    ASSERT_NE(made.get(), nullptr);
    // The host pointer is the one this instance hands its plug-in. The extension tables below come
    // from static functions and belong to no instance.
    const clap_host* host = static_cast<ClapPluginInstance&>(*made).getClapHost();
    const auto* gui = static_cast<const clap_host_gui*>(ClapPluginInstance::guiHostExtension(CLAP_EXT_GUI));
    const auto* params =
        static_cast<const clap_host_params*>(ClapPluginInstance::parametersHostExtension(CLAP_EXT_PARAMS));
    const auto* origin = static_cast<const clap_host_params_origin*>(
        ClapPluginInstance::parametersHostExtension(CLAP_EXT_PARAMS_ORIGIN));
    const auto* hovered = static_cast<const clap_host_param_hovered*>(
        ClapPluginInstance::parametersHostExtension(CLAP_EXT_PARAM_HOVERED));
    const auto* noteName =
        static_cast<const clap_host_note_name*>(ClapPluginInstance::notesHostExtension(CLAP_EXT_NOTE_NAME));
    const auto* remote = static_cast<const clap_host_remote_controls*>(
        ClapPluginInstance::notesHostExtension(CLAP_EXT_REMOTE_CONTROLS));
    const auto* voice =
        static_cast<const clap_host_voice_info*>(ClapPluginInstance::notesHostExtension(CLAP_EXT_VOICE_INFO));
    const auto* track =
        static_cast<const clap_host_track_info*>(ClapPluginInstance::notesHostExtension(CLAP_EXT_TRACK_INFO));
    const auto* curves = static_cast<const clap_host_mini_curve_display*>(
        ClapPluginInstance::displayHostExtension(CLAP_EXT_MINI_CURVE_DISPLAY));
    const auto* menu = static_cast<const clap_host_context_menu*>(
        ClapPluginInstance::contextMenuHostExtension(CLAP_EXT_CONTEXT_MENU));
    // Calls each callback once. The expected answers: track info fails, curve hints succeed,
    // populate fails, perform succeeds, can_popup is true and popup fails.
    auto callEverything = [&] {
        gui->resize_hints_changed(host);
        gui->request_resize(host, 400, 300);
        gui->request_show(host);
        gui->request_hide(host);
        gui->closed(host, true);
        params->rescan(host, CLAP_PARAM_RESCAN_ALL);
        params->rescan(host, CLAP_PARAM_RESCAN_VALUES);
        params->clear(host, kParamGain, CLAP_PARAM_CLEAR_ALL);
        params->request_flush(host);
        origin->changed(host);
        hovered->update(host, kParamGain);
        noteName->changed(host);
        remote->changed(host);
        remote->suggest_page(host, 1);
        voice->changed(host);
        clap_track_info info{};
        EXPECT_FALSE(track->get(host, &info)) << "no main thread to answer on";
        curves->set_dynamic(host, true);
        curves->changed(host, CLAP_MINI_CURVE_DISPLAY_CURVE_CHANGED);
        clap_mini_curve_display_curve_hints hints{};
        EXPECT_TRUE(curves->get_hints(host, CLAP_MINI_CURVE_DISPLAY_CURVE_KIND_GAIN_RESPONSE, &hints));
        const clap_context_menu_target target{CLAP_CONTEXT_MENU_TARGET_KIND_PARAM, kParamGain};
        EXPECT_FALSE(menu->populate(host, &target, nullptr)) << "no engine to ask";
        EXPECT_TRUE(menu->perform(host, &target, 1));
        EXPECT_TRUE(menu->can_popup(host));
        EXPECT_FALSE(menu->popup(host, &target, 0, 10, 10));
    };
    // Stdout is captured to keep the callbacks' output out of the test log.
    StdoutCapture quiet;
    callEverything();
    // A second run on another thread covers callers that are not the plug-in's main thread.
    std::thread other(callEverything);
    other.join();
    // The instance is shut down after both runs.
    made->shutDown();
}

}  // namespace zelvor_test
