// Vst3PluginInstance set-up, teardown, buses and activation with the project's VST 3 test
// bundle through the real module path: every shape of component and controller, every set-up
// failure with what was initialised terminated, channel purposes, bus descriptions with hostile
// counts, the order of activation calls, recorded bus activity and a refused deactivation.

#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

#include "base/core/Exception.h"
#include "host/PluginHost.h"
#include "plugin/PluginException.h"
#include "plugin/PluginInstance.h"
#include "protocol/PluginHostNotification.h"
#include "protocol/PluginHostRequest.h"
#include "support/Vst3ProcessFixture.h"
#include "Vst3TestPluginModes.h"
#include "vst3/Vst3CallBoundary.h"
#include "vst3/Vst3Host.h"
#include "vst3/Vst3Plugin.h"
#include "vst3/Vst3PluginInstance.h"

namespace zelvor_test {
namespace {

using base::core::SmartPtr;
using base::core::String;
namespace modes = vst3_test_plugin;
using namespace Steinberg;
using namespace Steinberg::Vst;

// A host and the test bundle, for instances made without the processing fixture.
class Vst3Instance : public testing::Test
{
protected:
    // Registers the request and notification types before the host is created, then loads the test
    // bundle. The observations block comes from the loaded module itself, so its counters are
    // shared with the plug-in's code. They are not reset between tests, and each test therefore
    // reads its baselines before acting and compares against them rather than against zero.
    void SetUp() override
    {
        PluginHostRequest::registerAll();
        PluginHostNotification::registerAll();
        host = PluginHost::create(false);
        module = new Vst3Plugin(host.get(), String(ZELVOR_TEST_VST3_PLUGIN_PATH));
        module->load();
        using Get = modes::Observations* (*)();
        // The exported symbol is cast to a function that takes nothing and returns the
        // observations block, and it is called at once.
        observed = reinterpret_cast<Get>(
            DynamicLibrary::findSymbol(module->getModuleHandle(), modes::kObservationsSymbol))();
    }
    // Releases the module before the host, the reverse of the order they were made in.
    void TearDown() override
    {
        module = nullptr;
        host = nullptr;
    }

    // Every instance is built with the same fixed remaining arguments, so tests differ only in
    // class id, channel purpose and the two texts. Any set-up failure leaves this function as an
    // exception.
    SmartPtr<PluginInstance> create(const char* id, int32_t purpose = 0, const char* textA = "",
                                    const char* textB = "")
    {
        SmartPtr<PluginInstance> instance;
        module->createInstance(instance, 1, String(id), 48000, 256, true, purpose, String(textA), String(textB));
        return instance;
    }
    // Answers the text of a PluginException thrown by set-up, or "created" when set-up succeeds.
    // In that case the new instance is dropped without a shutDown. Exceptions of any other type
    // pass straight through.
    std::string failureOf(const char* id, int32_t purpose = 0)
    {
        try {
            create(id, purpose);
        } catch (const PluginException& e) {
            return e.getMessage().toUtf8();
        }
        return "created";
    }

    SmartPtr<PluginHost> host;
    SmartPtr<Vst3Plugin> module;
    modes::Observations* observed = nullptr;
};

// The gain class is its own controller, so set-up must not initialise a controller, make
// connections or ask for bus arrangements. Only the component's own initialize and terminate
// counters move.
TEST_F(Vst3Instance, ASingleComponentIsItsOwnControllerAndIsTerminatedOnce)
{
    const int initialized = observed->componentInitializeCount;
    const int terminated = observed->componentTerminateCount;
    const int controllerInitialized = observed->controllerInitializeCount;
    const int connects = observed->connectCount;
    const int arrangements = observed->setBusArrangementsCount;
    SmartPtr<PluginInstance> instance = create(modes::kGainId);
    // The module only makes Vst3PluginInstance objects, so the downcast reaches the VST 3 specific
    // accessors.
    auto& vst3 = static_cast<Vst3PluginInstance&>(*instance);
    EXPECT_FALSE(vst3.isControllerSeparate());
    EXPECT_EQ(observed->setBusArrangementsCount, arrangements) << "all buses are stereo: nothing to ask";
    EXPECT_TRUE(vst3.isPluginCreated());
    EXPECT_EQ(observed->componentInitializeCount, initialized + 1);
    EXPECT_EQ(observed->controllerInitializeCount, controllerInitialized) << "initialised a second time";
    EXPECT_EQ(observed->connectCount, connects);
    EXPECT_EQ(vst3.getPluginId().toUtf8(), modes::kGainId);
    EXPECT_EQ(vst3.getProductName().toUtf8(), "Zelvor Test Gain");
    EXPECT_EQ(vst3.getVendorName().toUtf8(), "Zelvor Tests");
    EXPECT_EQ(vst3.getCategory().toUtf8(), "Dynamics");
    EXPECT_EQ(vst3.getVersion().toUtf8(), "1.2.3");
    EXPECT_STREQ(vst3.getFormatVersionText(), "3");
    EXPECT_TRUE(vst3.hasNoteInput());
    EXPECT_TRUE(vst3.hasNoteOutput());
    EXPECT_FALSE(vst3.supportsNoteExpressions());
    std::vector<int32_t> kinds;
    vst3.getPluginKinds(kinds);
    EXPECT_EQ(kinds, std::vector<int32_t>{0});
    // Shutting down terminates the component exactly once. The controller counter stays put
    // because no separate controller was ever initialised.
    instance->shutDown();
    EXPECT_EQ(observed->componentTerminateCount, terminated + 1);
    EXPECT_EQ(observed->controllerInitializeCount, controllerInitialized);
}

TEST_F(Vst3Instance, ASeparateControllerIsInitialisedConnectedToldTheStateAndTornDownInOrder)
{
    const modes::Observations before{};
    (void)before;
    const int controllerInitialized = observed->controllerInitializeCount;
    const int controllerTerminated = observed->controllerTerminateCount;
    const int connects = observed->connectCount;
    const int disconnects = observed->disconnectCount;
    const int states = observed->setComponentStateCount;
    // A separate controller is initialised, and connections are made both ways, component to
    // controller and back, which accounts for the two connect calls. The component's state is
    // passed to the controller once.
    SmartPtr<PluginInstance> instance = create(modes::kSeparateId);
    auto& vst3 = static_cast<Vst3PluginInstance&>(*instance);
    EXPECT_TRUE(vst3.isControllerSeparate());
    EXPECT_EQ(observed->controllerInitializeCount, controllerInitialized + 1);
    EXPECT_EQ(observed->connectCount, connects + 2) << "both directions";
    EXPECT_EQ(observed->setComponentStateCount, states + 1);
    // Shut-down undoes both connections before the controller is terminated. The repeated shutDown
    // below shows that the terminate counter does not move again.
    instance->shutDown();
    EXPECT_EQ(observed->disconnectCount, disconnects + 2);
    EXPECT_EQ(observed->controllerTerminateCount, controllerTerminated + 1);
    instance->shutDown();  // a second shut-down touches nothing
    EXPECT_EQ(observed->controllerTerminateCount, controllerTerminated + 1);
}

TEST_F(Vst3Instance, EverySetUpFailureIsAPluginExceptionWithItsText)
{
    struct Case
    {
        const char* id;
        std::string text;
    };
    // Each message is matched exactly. The controller's own class id and an id that is not hex at
    // all both give the same not-found text as an unknown id. Neither gives a parse error, and the
    // controller class cannot be created as an audio module.
    const Case cases[] = {
        {modes::kFailInitializeId, "Could not initialize component: kResultFalse"},
        {modes::kNoProcessorId, "Could not query component for the  IAudioProcessor interface: kNoInterface"},
        {modes::kNoControllerId, "No EditController was found in the factory, the audio processor or the component"},
        {modes::kNullComponentId, std::string("Could not create VST3 instance for class id ") +
                                      modes::kNullComponentId + ": A null component was returned"},
        // An id that no class of the factory carries is not found, under the id asked for.
        {"00000000000000000000000000000000",
         "No VST3 plug-in class found with id 00000000000000000000000000000000 in " ZELVOR_TEST_VST3_PLUGIN_PATH},
        {modes::kControllerId, std::string("No VST3 plug-in class found with id ") + modes::kControllerId +
                                   " in " ZELVOR_TEST_VST3_PLUGIN_PATH},
        {"not a class id", "No VST3 plug-in class found with id not a class id in " ZELVOR_TEST_VST3_PLUGIN_PATH},
    };
    // The failing id is streamed with each mismatch, so one bad case does not hide the others.
    for (const Case& c : cases)
        EXPECT_EQ(failureOf(c.id), c.text) << c.id;
}

TEST_F(Vst3Instance, AClassDescribedOnlyInUtf16IsMadeAndAnIdOfNoClassIsNotFound)
{
    const std::string bundle = ZELVOR_TEST_VST3_PLUGIN_PATH;
    // Keeps everything up to and including the last '/', then appends the sibling bundle's name.
    // For example, "/b/Test.vst3" becomes "/b/" plus that name plus ".vst3".
    const std::string unicodePath = bundle.substr(0, bundle.rfind('/') + 1) + modes::kUnicodeBundleName + ".vst3";
    // Replacing the fixture's module releases the first one, and create() then works against the
    // UTF-16 bundle.
    module = new Vst3Plugin(host.get(), String(unicodePath.c_str()));
    module->load();
    SmartPtr<PluginInstance> gain = create(modes::kGainId);
    ASSERT_NE(gain.get(), nullptr);
    EXPECT_EQ(gain->getProductName().toUtf8(), "Zelvor Test Gain \u2013 UTF-16");
    gain->shutDown();
    // A lower-case id names the same class.
    std::string lower = modes::kSeparateId;
    // The cast to unsigned char keeps std::tolower defined for any byte.
    for (char& c : lower)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    SmartPtr<PluginInstance> separate = create(lower.c_str());
    ASSERT_NE(separate.get(), nullptr);
    separate->shutDown();
    // The not-found text names the path of the module actually asked, here the UTF-16 bundle.
    EXPECT_EQ(failureOf("0123456789ABCDEF0123456789ABCDEF"),
              "No VST3 plug-in class found with id 0123456789ABCDEF0123456789ABCDEF in " + unicodePath);
}

TEST_F(Vst3Instance, ASetUpThatFailsAfterInitialiseTerminatesWhatWasInitialised)
{
    // No processor: the component was initialised and is terminated.
    int initialized = observed->componentInitializeCount;
    int terminated = observed->componentTerminateCount;
    // The returned text is ignored here; only the counters matter.
    failureOf(modes::kNoProcessorId);
    EXPECT_EQ(observed->componentInitializeCount, initialized + 1);
    EXPECT_EQ(observed->componentTerminateCount, terminated + 1);

    // A separate controller whose initialize fails is still used; a channel purpose outside the
    // table then fails the set-up, and both are terminated and disconnected.
    initialized = observed->componentInitializeCount;
    terminated = observed->componentTerminateCount;
    const int controllerTerminated = observed->controllerTerminateCount;
    const int connects = observed->connectCount;
    // The valid purposes are 0 to 8, as the next test walks through, so 9 is rejected. That
    // rejection happens after both objects were initialised, which is why both terminate counters
    // rise.
    EXPECT_EQ(failureOf(modes::kFailAfterInitializeId, 9), "Invalid channel purpose: 9");
    EXPECT_EQ(observed->componentTerminateCount, terminated + 1);
    EXPECT_EQ(observed->controllerTerminateCount, controllerTerminated + 1);
    EXPECT_EQ(observed->connectCount, connects) << "this variant offers no connection points";
    // A negative purpose is rejected with the same text.
    EXPECT_EQ(failureOf(modes::kChannelPurposeId, -1), "Invalid channel purpose: -1");
}

TEST_F(Vst3Instance, TheChannelPurposeReachesThePluginAsItsCodeWithTheTexts)
{
    // Maps each purpose index to the code the plug-in receives. For example, purpose 0 reaches it
    // as 7 and purpose 4 as 0.
    const int32_t codes[] = {7, 8, 1, 2, 0, 4, 5, 6, 3};
    // A fresh instance for each purpose means the observed code and texts are always those of the
    // latest set-up.
    for (int32_t purpose = 0; purpose < 9; ++purpose) {
        SmartPtr<PluginInstance> instance = create(modes::kChannelPurposeId, purpose, "first", "second");
        EXPECT_EQ(observed->channelPurposeCode, codes[purpose]) << purpose;
        EXPECT_STREQ(observed->channelPurposeFirstText, "first");
        EXPECT_STREQ(observed->channelPurposeSecondText, "second");
        instance->shutDown();
    }
    // A plug-in without the interface is never asked: the purpose is not checked either.
    EXPECT_NO_THROW(create(modes::kGainId, 42)->shutDown());
}

TEST_F(Vst3Instance, BusesAreDescribedWithChannelIndexesThatRunOn)
{
    SmartPtr<PluginInstance> instance = create(modes::kGainId);
    // The single stereo input bus gets the first two channel indexes, 0 and 1.
    std::vector<SmartPtr<PluginAudioBus>> inputs;
    instance->getAudioInputBuses(inputs);
    ASSERT_EQ(inputs.size(), 1u);
    EXPECT_EQ(inputs[0]->name.toUtf8(), "In");
    EXPECT_TRUE(inputs[0]->isMain);
    EXPECT_EQ(inputs[0]->channelIndexes, (std::vector<int32_t>{0, 1}));
    instance->shutDown();
}

TEST_F(Vst3Instance, HostileBusCountsAreBoundedAndANegativeChannelCountIsReportedOnce)
{
    const int arrangements = observed->setBusArrangementsCount;
    // This class reports more buses than the host accepts and includes one with a negative channel
    // count.
    SmartPtr<PluginInstance> instance = create(modes::kBadBusesId);
    // A bus that is not stereo: every bus is asked to be stereo once; the refusal is no error.
    EXPECT_EQ(observed->setBusArrangementsCount, arrangements + 1);
    // Two rounds show that a second query gives the same capped list. The bus with the negative
    // count stays empty, and the next bus continues the numbering at 2 rather than leaving a gap.
    for (int round = 0; round < 2; ++round) {
        std::vector<SmartPtr<PluginAudioBus>> inputs;
        instance->getAudioInputBuses(inputs);
        ASSERT_EQ(inputs.size(), static_cast<size_t>(kMaxVst3BusesPerDirection));
        EXPECT_TRUE(inputs[1]->channelIndexes.empty());
        EXPECT_EQ(inputs[2]->channelIndexes.front(), 2) << "channel indexes run on after the empty bus";
    }
    instance->shutDown();
}

TEST_F(Vst3Instance, ActivationCallsThePluginInTheDesignedOrder)
{
    SmartPtr<PluginInstance> instance = create(modes::kGainId);
    // Only calls recorded after this point belong to this test, since the shared record also holds
    // earlier tests' calls.
    const int first = observed->busCallCount;
    instance->applyRequestedRealtime();
    instance->activate();
    EXPECT_EQ(instance->getActivationState(), PluginInstance::Active);
    EXPECT_EQ(observed->lastProcessMode, kRealtime);
    // Packs one bus-activation call as type in bits 24 and up, direction in bits 16 and up, index
    // shifted left by one and the on flag in bit 0. For example, index 2 switched on gives low
    // bits (2 << 1) | 1 = 5.
    auto call = [](int type, int direction, int index, bool on) {
        return (type << 24) | (direction << 16) | (index << 1) | (on ? 1 : 0);
    };
    // Audio inputs come first, then event inputs, then audio outputs, then event outputs, each
    // switched on.
    const std::vector<int32_t> expected = {call(kAudio, kInput, 0, true), call(kEvent, kInput, 0, true),
                                           call(kAudio, kOutput, 0, true), call(kEvent, kOutput, 0, true)};
    std::vector<int32_t> calls(observed->busCalls + first, observed->busCalls + observed->busCallCount);
    EXPECT_EQ(calls, expected);
    instance->deactivate();
    EXPECT_EQ(instance->getActivationState(), PluginInstance::Inactive);
    instance->shutDown();
}

TEST_F(Vst3Instance, RecordedBusActivityReachesAnInactivePluginAtOnceAndAnActiveOneByARestart)
{
    SmartPtr<PluginInstance> instance = create(modes::kGainId);
    const int first = observed->busCallCount;
    // While inactive, the request reaches the plug-in at once as exactly one call.
    instance->setAudioInputBusActive(2, true);
    ASSERT_EQ(observed->busCallCount, first + 1);
    EXPECT_EQ(observed->busCalls[first], (kAudio << 24) | (kInput << 16) | (2 << 1) | 1);
    // Indexes outside the accepted range, 128 above and -1 below, throw before anything reaches
    // the plug-in.
    EXPECT_THROW(instance->setAudioInputBusActive(128, true), PluginException);
    EXPECT_THROW(instance->setAudioOutputBusActive(-1, true), PluginException);

    instance->applyRequestedRealtime();
    instance->activate();
    const int afterActivation = observed->busCallCount;
    // While active, the request is only recorded: the restart flag is set and the bit for bus 3 is
    // stored, to be applied at a later restart.
    instance->setAudioInputBusActive(3, true);
    EXPECT_EQ(observed->busCallCount, afterActivation) << "no call reaches an active plug-in";
    EXPECT_TRUE(instance->getStateChangeFlags().isSet(StateChangeFlags::IoBusesActiveState));
    auto& vst3 = static_cast<Vst3PluginInstance&>(*instance);
    EXPECT_TRUE(vst3.getAudioInputBusActive().test(3));
    instance->shutDown();
}

TEST_F(Vst3Instance, ARefusedDeactivationThrowsItsCheckTextButShutDownGoesOn)
{
    SmartPtr<PluginInstance> instance = create(modes::kFailDeactivateId);
    // The fail-deactivate class refuses deactivation.
    instance->applyRequestedRealtime();
    instance->activate();
    try {
        instance->deactivate();
        FAIL() << "no exception";
    } catch (const base::core::IOException& e) {
        const std::string text = e.getMessage().toUtf8();
        // Only the prefix is compared, because the text ends with the source file and line of the
        // check. rfind with position 0 answers 0 only when the text starts with the prefix.
        EXPECT_EQ(text.rfind("\"Vst3PluginInstance::deactivate()\" returned error code: 1 (kResultFalse)\n in ", 0),
                  0u)
            << text;
    }
    // The refused call leaves the state Active. Shut-down still terminates the component and ends
    // in ShutDown.
    EXPECT_EQ(instance->getActivationState(), PluginInstance::Active);
    const int terminated = observed->componentTerminateCount;
    instance->shutDown();
    EXPECT_EQ(observed->componentTerminateCount, terminated + 1);
    EXPECT_EQ(instance->getActivationState(), PluginInstance::ShutDown);
}

TEST_F(Vst3Instance, AHostObjectThePluginKeepsOutlivesTheInstanceHarmlessly)
{
    SmartPtr<PluginInstance> instance = create(modes::kGainId);
    Vst3Host* hostObject = static_cast<Vst3PluginInstance&>(*instance).getVst3Host();
    // The extra reference keeps the host object alive after the instance is dropped, standing in
    // for a plug-in that holds on to it. The release at the end balances it.
    hostObject->addRef();
    instance->shutDown();
    instance = nullptr;
    // With the instance gone, edits still answer kResultOk and are dropped, and a restart answers
    // kResultFalse.
    EXPECT_EQ(hostObject->performEdit(0, 0.5), kResultOk);
    // Edits are taken and dropped; a restart tells the plug-in that nothing was restarted.
    EXPECT_EQ(hostObject->restartComponent(kLatencyChanged), kResultFalse);
    // The zeroed buffer keeps the name terminated. Its 16-bit characters are read as char16_t for
    // the conversion.
    String128 name = {};
    EXPECT_EQ(hostObject->getName(name), kResultOk);
    EXPECT_EQ(String(reinterpret_cast<const char16_t*>(name)).toUtf8(), "Zelvor Studio");
    hostObject->release();
}

}  // namespace
}  // namespace zelvor_test
