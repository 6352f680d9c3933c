// Vst2PluginInstance against the project's VST 2 test plug-in (dlopen): set-up, the host
// callback's answers, buses, identity, programs, parameters, key names, keys, the editor's
// size and scale, misbehaviour reports and plug-ins that declare absurd counts.
#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "host/PluginHost.h"
#include "plugin/PluginException.h"
#include "protocol/ParameterNotifications.h"
#include "support/StdoutCapture.h"
#include "support/TextCount.h"
#include "support/Vst2TestSupport.h"
#include "support/XvfbServer.h"

namespace zelvor_test {
namespace {

using base::core::SmartPtr;
using base::core::String;
using namespace zelvor::testvst2;
using namespace vst2;

using Vst2PluginInstanceTest = Vst2InstanceFixture;

// Calls the host callback with a null effect, as a plug-in does before the host knows its
// instance.
intptr_t ask(int32_t opcode, int32_t index = 0, intptr_t value = 0, void* ptr = nullptr)
{
    return Vst2PluginInstance::audioMaster(nullptr, opcode, index, value, ptr, 0.0f);
}

TEST_F(Vst2PluginInstanceTest, TheHostCallbackAnswersWithoutAnInstance)
{
    struct Case
    {
        int32_t opcode;
        const char* text;  // ptr, when the opcode takes a text
        intptr_t answer;
    };
    const Case cases[] = {
        {audioMasterAutomate, nullptr, 0},
        {audioMasterVersion, nullptr, 2400},
        {audioMasterCurrentId, nullptr, 77},
        {audioMasterIdle, nullptr, 0},
        {audioMasterGetTime, nullptr, 0},
        {audioMasterProcessEvents, nullptr, 0},
        {audioMasterIOChanged, nullptr, 1},
        {audioMasterNeedIdle, nullptr, 0},
        {audioMasterSizeWindow, nullptr, 1},
        {audioMasterGetSampleRate, nullptr, 44100},
        {audioMasterGetBlockSize, nullptr, 256},
        {audioMasterGetInputLatency, nullptr, 0},
        {audioMasterGetOutputLatency, nullptr, 0},
        {audioMasterGetCurrentProcessLevel, nullptr, 1},  // the host's main thread
        {audioMasterGetVendorVersion, nullptr, 6100},
        {audioMasterCanDo, "sendVstEvents", 1},
        {audioMasterCanDo, "sendVstMidiEvent", 1},
        {audioMasterCanDo, "sendVstSysexEvent", 1},
        {audioMasterCanDo, "sendVstTimeInfo", 1},
        {audioMasterCanDo, "receiveVstEvents", 1},
        {audioMasterCanDo, "receiveVstMidiEvent", 1},
        {audioMasterCanDo, "receiveVstSysexEvent", 1},
        {audioMasterCanDo, "startStopProcess", 1},
        {audioMasterCanDo, "sizeWindow", 1},
        {audioMasterCanDo, "supportShell", 1},
        {audioMasterCanDo, "shellCategory", 1},
        {audioMasterCanDo, "SizeWindow", 0},  // other letter case
        {audioMasterCanDo, "offline", 0},
        {audioMasterCanDo, nullptr, 0},
        {audioMasterGetLanguage, nullptr, 1},
        {audioMasterUpdateDisplay, nullptr, 1},
        {audioMasterBeginEdit, nullptr, 1},
        {audioMasterEndEdit, nullptr, 1},
        {5, nullptr, 0},
        {47, nullptr, 0},
        {-1, nullptr, 0},
        {100000, nullptr, 0},
    };
    // With no instance, audioMasterCurrentId answers this id.
    Vst2PluginInstance::setCurrentShellId(77);  // the shell id of the next entry call
    for (const Case& c : cases)
        EXPECT_EQ(ask(c.opcode, 0, 0, const_cast<char*>(c.text)), c.answer) << c.opcode << " " << (c.text ? c.text : "");

    char vendor[64] = {};
    char product[64] = {};
    EXPECT_EQ(ask(audioMasterGetVendorString, 0, 0, vendor), 1);
    EXPECT_EQ(ask(audioMasterGetProductString, 0, 0, product), 1);
    EXPECT_STREQ(vendor, "Zelvor");
    EXPECT_STREQ(product, "Zelvor Studio");
    // Without a buffer the vendor string is not written and the answer is 0.
    EXPECT_EQ(ask(audioMasterGetVendorString), 0) << "no buffer";
    // Off the main thread without an instance the process level is unknown.
    intptr_t level = -1;
    // On a thread other than the main one the process level without an instance answers 0, against
    // 1 on the main thread.
    std::thread([&] { level = ask(audioMasterGetCurrentProcessLevel); }).join();
    EXPECT_EQ(level, 0);
}

TEST_F(Vst2PluginInstanceTest, SetUpAttributesEntryCallbacksAndOpensTheEffect)
{
    SmartPtr<Vst2PluginInstance> instance = create(kChunkGainId);
    const Probe& probe = probeOf(*instance);
    EXPECT_EQ(probe.currentIdAtEntry, kChunkGainId);
    // The plug-in asked for the time during its entry call, before the effect was linked to an
    // instance, and got 0.
    EXPECT_EQ(probe.timeAtEntry, 0) << "no time before the effect is ours";
    EXPECT_EQ(probe.opcodeCalls[effGetVstVersion], 1);
    EXPECT_EQ(probe.opcodeCalls[effOpen], 1);
    // resvd1 holds the instance's address, the link through which the callback maps an effect back
    // to its instance.
    EXPECT_EQ(instance->getEffect()->resvd1, reinterpret_cast<intptr_t>(instance.get()));
    // The answers the plug-in got from inside effOpen, with its instance known.
    const intptr_t expected[8] = {2400, 48000, 512, 1, 6100, 1, 0, 1};
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(probe.hostAnswers[i], expected[i]) << "answer " << i;
    EXPECT_STREQ(probe.hostVendor, "Zelvor");
    EXPECT_STREQ(probe.hostProduct, "Zelvor Studio");
    EXPECT_TRUE(instance->isPluginCreated());
    // After shutDown the plug-in counts as no longer created.
    instance->shutDown();
    EXPECT_FALSE(instance->isPluginCreated());
}

TEST_F(Vst2PluginInstanceTest, IdentityCapabilitiesAndKinds)
{
    SmartPtr<Vst2PluginInstance> gain = create(kGainId);
    EXPECT_EQ(gain->getProductName().toUtf8(), "Test Gain");
    EXPECT_EQ(gain->getVendorName().toUtf8(), kVendor);
    EXPECT_EQ(gain->getVersion().toUtf8(), "1234");
    EXPECT_EQ(gain->getCategory().toUtf8(), "Effect");
    EXPECT_TRUE(gain->supportsViewDpiScaling());
    EXPECT_TRUE(gain->supportsMpe()) << "any answer above 0";
    EXPECT_TRUE(gain->hasGui());
    std::vector<int32_t> kinds;
    gain->getPluginKinds(kinds);
    // Before activation only the first kind is reported; the MIDI kinds are added after activate.
    EXPECT_EQ(kinds, std::vector<int32_t>{0}) << "MIDI capabilities are asked at activation";
    EXPECT_FALSE(gain->hasNoteInput());
    gain->activate();
    kinds.clear();
    gain->getPluginKinds(kinds);
    EXPECT_EQ(kinds, (std::vector<int32_t>{0, 2, 3}));
    EXPECT_TRUE(gain->hasNoteInput());
    EXPECT_TRUE(gain->hasNoteOutput());
    EXPECT_TRUE(gain->acceptsSysEx());
    // Activation passed the instance's sample rate and block size to the plug-in.
    EXPECT_EQ(probeOf(*gain).lastSampleRate, 48000.0f);
    EXPECT_EQ(probeOf(*gain).lastBlockSize, 512);

    SmartPtr<Vst2PluginInstance> synth = create(kSynthId);
    EXPECT_EQ(synth->getCategory().toUtf8(), "Synth");
    EXPECT_TRUE(synth->hasNoteInput()) << "the synth flag";
    EXPECT_FALSE(synth->hasGui());
    EXPECT_FALSE(synth->supportsViewDpiScaling());
}

TEST_F(Vst2PluginInstanceTest, BusesFollowPinsThenFillTheRest)
{
    SmartPtr<Vst2PluginInstance> gain = create(kGainId);
    std::vector<SmartPtr<PluginAudioBus>> inputs;
    gain->getAudioInputBuses(inputs);
    ASSERT_EQ(inputs.size(), 1u);
    EXPECT_EQ(inputs[0]->name.toUtf8(), "Main In");
    // The gain's pin properties put its main input on channels 0 and 1.
    EXPECT_EQ(inputs[0]->channelIndexes, (std::vector<int32_t>{0, 1}));
    EXPECT_TRUE(inputs[0]->isMain);

    // Without pin properties: the rest as one stereo pair.
    SmartPtr<Vst2PluginInstance> chunk = create(kChunkGainId);
    std::vector<SmartPtr<PluginAudioBus>> outputs;
    chunk->getAudioOutputBuses(outputs);
    ASSERT_EQ(outputs.size(), 1u);
    EXPECT_EQ(outputs[0]->name.toUtf8(), "Stereo Out");
    EXPECT_TRUE(outputs[0]->isMain);

    SmartPtr<Vst2PluginInstance> synth = create(kSynthId);
    inputs.clear();
    synth->getAudioInputBuses(inputs);
    // The synth has no audio inputs, so it gets no input bus.
    EXPECT_TRUE(inputs.empty());
}

TEST_F(Vst2PluginInstanceTest, AbsurdCountsAreBounded)
{
    SmartPtr<Vst2PluginInstance> huge = create(kHugeCountsId);
    // No name from the plug-in: the module's file name without its ending.
    EXPECT_EQ(huge->getProductName().toUtf8(), "ZelvorTestVst2Shell");
    std::vector<SmartPtr<PluginAudioBus>> inputs;
    huge->getAudioInputBuses(inputs);
    EXPECT_TRUE(inputs.empty()) << "a negative input count";
    std::vector<SmartPtr<PluginAudioBus>> outputs;
    huge->getAudioOutputBuses(outputs);
    // 2^30 outputs are read as the most channels a context takes: 512 pairs and 1024 monos.
    EXPECT_EQ(outputs.size(), static_cast<size_t>(kMaxVst2Channels / 2 + kMaxVst2Channels));
    // The declared program count is capped at kMaxVst2Programs.
    EXPECT_EQ(huge->getProgramCount(), kMaxVst2Programs);
    huge->buildParameterList();
    EXPECT_TRUE(huge->getParameters().empty()) << "a negative parameter count";
}

TEST_F(Vst2PluginInstanceTest, ProgramsAndParameters)
{
    SmartPtr<Vst2PluginInstance> gain = createStarted(kGainId);
    EXPECT_EQ(gain->getProgramCount(), 3);
    EXPECT_EQ(gain->getProgramName(1).toUtf8(), "Quiet");
    gain->setCurrentProgram(2);
    EXPECT_EQ(gain->getCurrentProgram(), 2);
    // Indexes the plug-in does not have never reach it.
    const int32_t calls = probeOf(*gain).setProgramCalls;
    // -1, one past the last program, and 2^30 are all out of range and never reach the plug-in.
    for (int32_t index : {-1, 3, 1 << 30})
        gain->setCurrentProgram(index);
    EXPECT_EQ(probeOf(*gain).setProgramCalls, calls);
    // An index the plug-in does not have yields an empty name.
    EXPECT_EQ(gain->getProgramName(3).toUtf8(), "");

    // "Locked" cannot be automated and is left out.
    const auto& parameters = gain->getParameters();
    // The gain has three parameters; "Locked" is not automatable, so two remain.
    ASSERT_EQ(parameters.size(), 2u);
    const PluginParameterInfo& level = *parameters[0];
    EXPECT_EQ(level.name.toUtf8(), "Gain");
    EXPECT_EQ(level.category.toUtf8(), "Level");
    EXPECT_EQ(level.units.toUtf8(), "dB");
    EXPECT_FALSE(level.isToggle());
    const PluginParameterInfo& mix = *parameters[1];
    EXPECT_EQ(mix.name.toUtf8(), "Mix") << "properties without a label fall back to the name";
    EXPECT_TRUE(mix.isToggle());
    EXPECT_TRUE(mix.isStepped());
    EXPECT_EQ(mix.maxValue, 1);
    // The value text comes from the plug-in as "0.50" for the value 0.5.
    EXPECT_EQ(gain->getCurrentParameterValueText(*parameters[0]).toUtf8(), "0.50");
    EXPECT_DOUBLE_EQ(gain->getParameterNormalizedValue(0), 0.5);
    // Converting text to a value, or a value to text other than the current one, throws
    // PluginException.
    EXPECT_THROW(gain->getParameterNormalizedValueFromText(*parameters[0], String("1")), PluginException);
    EXPECT_THROW(gain->getParameterValueText(*parameters[0], 0.3), PluginException);
}

TEST_F(Vst2PluginInstanceTest, AnOutOfRangeValueIsReportedOnceAndClamped)
{
    SmartPtr<Vst2PluginInstance> gain = createStarted(kGainId);
    labAction(*gain, kForceParameterValue, 1.5f);
    // 1.5 is clamped to 1.0, -2.0 to 0.0 and NaN to 0.0.
    EXPECT_EQ(gain->getNormalizedParameter(0), 1.0f);
    labAction(*gain, kForceParameterValue, -2.0f);
    EXPECT_EQ(gain->getNormalizedParameter(0), 0.0f);
    labAction(*gain, kForceParameterValue, std::numeric_limits<float>::quiet_NaN());
    EXPECT_EQ(gain->getNormalizedParameter(0), 0.0f);
    const std::vector<std::string> reports = misbehaviours();
    ASSERT_EQ(reports.size(), 1u);
    // Three out-of-range values give one report, naming the first of them.
    EXPECT_EQ(reports[0], "AudioEffect::getParameter(0) returned 1.5 which is not normalized (must be between 0 and 1)");
}

TEST_F(Vst2PluginInstanceTest, AutomationOnTheMainThreadAppliesAtOnceAndIsPostedFromOthers)
{
    SmartPtr<Vst2PluginInstance> gain = createStarted(kGainId);
    labAction(*gain, kAutomateHere, 0.25f);
    // On the main thread the automation reaches the engine at once, as a queued update
    // notification.
    auto updates = takeQueuedOf<UpdateParameterNotification>();
    ASSERT_EQ(updates.size(), 1u);
    EXPECT_DOUBLE_EQ(updates[0]->_parameterValue, 0.25);

    labAction(*gain, kAutomateFromOtherThread, 0.75f);
    // From another thread the value is only posted; it shows up after runPostedWork.
    EXPECT_TRUE(takeQueuedOf<UpdateParameterNotification>().empty()) << "posted, not yet run";
    runPostedWork();
    updates = takeQueuedOf<UpdateParameterNotification>();
    ASSERT_EQ(updates.size(), 1u);
    EXPECT_DOUBLE_EQ(updates[0]->_parameterValue, 0.75);
}

// NaN and values outside 0..1 reach the engine clamped (NaN as 0), never as sent; the first of
// an instance is reported once, whether the later ones come on the main thread or another.
TEST_F(Vst2PluginInstanceTest, AnAutomationValueOutOfRangeIsClampedAndReportedOnce)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Case
    {
        float sent;
        double reaching;
        const char* shown;  // null: in range, nothing reported
    };
    // Each row is the value sent, the value the engine must receive and the text the report shows;
    // -nan is shown as "nan".
    const Case cases[] = {{7.0f, 1.0, "7.0"},  {-3.0f, 0.0, "-3.0"}, {0.25f, 0.25, nullptr},
                          {1.5f, 1.0, "1.5"},  {nan, 0.0, "nan"},    {-nan, 0.0, "nan"},
                          {inf, 1.0, "inf"},   {-inf, 0.0, "-inf"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shown != nullptr ? c.shown : "in range");
        // A fresh instance for each row, so that the once-per-instance report starts anew.
        SmartPtr<Vst2PluginInstance> gain = createStarted(kGainId);
        // Twice here, then from another thread, where the value is posted.
        labAction(*gain, kAutomateHere, c.sent);
        labAction(*gain, kAutomateHere, c.sent);
        labAction(*gain, kAutomateFromOtherThread, c.sent);
        runPostedWork();
        gain->sendQueuedMisbehaviours();
        size_t updates = 0;
        std::vector<std::string> reports;
        for (const auto& response : takeQueued()) {
            if (auto* update = dynamic_cast<UpdateParameterNotification*>(response.get())) {
                ++updates;
                EXPECT_EQ(update->_parameterValue, c.reaching);
            } else if (auto* report = dynamic_cast<PluginMisbehavingNotification*>(response.get())) {
                reports.push_back(report->_reason.toUtf8());
            }
        }
        // Three updates: two sent on the main thread and one posted from the other thread.
        EXPECT_EQ(updates, 3u);
        if (c.shown == nullptr) {
            EXPECT_TRUE(reports.empty());
        } else {
            ASSERT_EQ(reports.size(), 1u);
            EXPECT_EQ(reports[0], std::string("audioMasterAutomate(0) sent ") + c.shown +
                                      " which is not normalized (must be between 0 and 1)");
        }
        gain->shutDown();
    }
}

// DISPLAY removed for the test: the host opens no X11 display.
class Vst2PluginInstanceNoDisplayTest : public Vst2InstanceFixture
{
protected:
    ScopedDisplay noDisplay{""};
};

TEST_F(Vst2PluginInstanceNoDisplayTest, NoEditorOpensFloatingOrWithoutAnX11Display)
{
    SmartPtr<Vst2PluginInstance> gain = createStarted(kGainId);
    StdoutCapture capture;
    EXPECT_FALSE(gain->canOpenEditor(true));
    // Neither floating nor embedded editors can open.
    EXPECT_FALSE(gain->canOpenEditor(false));
    const std::string log = capture.text();
    // Two refusals, but the message appears once in the captured output.
    EXPECT_EQ(1u, countOf(log, "VST 2: the editor needs an X11 display; none is open\n")) << log;
}

TEST_F(Vst2PluginInstanceTest, EventsFromAnotherThreadAreDroppedAndReportedOnce)
{
    SmartPtr<Vst2PluginInstance> gain = createStarted(kGainId);
    labAction(*gain, kEventsFromOtherThread);
    // Two sends from another thread are dropped; after sendQueuedMisbehaviours they give one
    // report.
    labAction(*gain, kEventsFromOtherThread);
    gain->sendQueuedMisbehaviours();
    const std::vector<std::string> reports = misbehaviours();
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0], Vst2PluginInstance::kEventsOffAudioThreadText);
}

TEST_F(Vst2PluginInstanceTest, LatencyChangesReachTheInstance)
{
    SmartPtr<Vst2PluginInstance> gain = createStarted(kGainId);
    labAction(*gain, kSetLatency, 64.0f);
    EXPECT_EQ(gain->getLatency(), 64);
    // The latency change also sets the Latency state-change flag.
    EXPECT_TRUE(gain->getStateChangeFlags().isSet(StateChangeFlags::Latency));
}

TEST_F(Vst2PluginInstanceTest, KeyNamesKeysAndIdle)
{
    SmartPtr<Vst2PluginInstance> gain = createStarted(kGainId);
    EXPECT_EQ(gain->getKeyName(0, 60).toUtf8(), "Middle C");
    EXPECT_EQ(gain->getKeyName(0, 61).toUtf8(), "") << "\"---\" is no name";
    // Key 61, named "---", and key 62, with no answer, both yield an empty name.
    EXPECT_EQ(gain->getKeyName(0, 62).toUtf8(), "") << "no answer";

    struct KeyCase
    {
        int32_t virtualKey;
        int32_t code;
    };
    // Each pair is a virtual key and the VST 2 key code it must become; unknown keys, such as 33,
    // 43 and 200, map to 0.
    const KeyCase keys[] = {{112, 40}, {113, 41}, {123, 51}, {8, 1},  {33, 0}, {43, 0},
                            {96, 24},  {105, 33}, {16, 54},  {145, 53}, {47, 23}, {200, 0}};
    for (const KeyCase& k : keys)
        EXPECT_EQ(Vst2PluginInstance::vst2KeyCode(k.virtualKey), k.code) << k.virtualKey;
    EXPECT_EQ(Vst2PluginInstance::vst2Modifiers(1 | 2 | 8), 1 | 8 | 2);
    // Modifier bits 4 and 16 have no VST 2 counterpart and are dropped.
    EXPECT_EQ(Vst2PluginInstance::vst2Modifiers(4 | 16), 0);

    EXPECT_TRUE(gain->onGuiKeyDown('a', 113, 2));
    EXPECT_EQ(probeOf(*gain).keyIndex, 'a');
    // 41 is vst2KeyCode(113), and the modifier 2 reaches the plug-in as 8.
    EXPECT_EQ(probeOf(*gain).keyValue, 41);
    EXPECT_EQ(probeOf(*gain).keyOpt, 8.0f);

    gain->onIdle();
    // onIdle reaches the plug-in only after it has asked for idle calls.
    EXPECT_EQ(probeOf(*gain).idleCalls, 0);
    labAction(*gain, kNeedIdle);
    gain->onIdle();
    EXPECT_EQ(probeOf(*gain).idleCalls, 1);
}

TEST_F(Vst2PluginInstanceTest, EditorSizeAndScale)
{
    SmartPtr<Vst2PluginInstance> gain = createStarted(kGainId);
    int32_t width = -1;
    int32_t height = -1;
    EXPECT_TRUE(gain->getPluginSize(width, height));
    EXPECT_EQ(width, 300);
    EXPECT_EQ(height, 200);
    gain->setGuiScale(1.5);
    // The scale 1.5 reaches the plug-in as 150.
    EXPECT_EQ(probeOf(*gain).lastVendorScale, 150);

    SmartPtr<Vst2PluginInstance> synth = createStarted(kSynthId);
    synth->setGuiScale(2.0);
    // The synth did not ask for scaling at set-up, so no scale is sent to it.
    EXPECT_EQ(probeOf(*synth).lastVendorScale, 0) << "only for plug-ins that asked for it at set-up";
    // A headless host has no X11 window to give an editor.
    EXPECT_FALSE(gain->attachGuiToWindow());
    // The failed attach never asked the plug-in to open its editor.
    EXPECT_EQ(probeOf(*gain).opcodeCalls[effEditOpen], 0);
}

}  // namespace
}  // namespace zelvor_test
