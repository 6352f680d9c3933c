// VST 3 plug-ins end to end through the real host program: this test plays the engine (see
// TestEngine.h). For the project's VST 3 test bundle and for every bundle zam-plugins installed in
// /usr/lib/vst3 it creates an instance, checks that the creation reply lists as many parameters
// as the plug-in itself offers for automation, starts processing on an audio pipe, processes 86
// blocks of 256 frames of a sine through the shared memory, stops, destroys the instance and
// shuts the program down, which must end with 0. Programs chosen by the engine take effect on
// the next block.

#include <dlfcn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "TestEngine.h"
#include "Vst3TestPluginModes.h"
#include "pluginterfaces/base/ipluginbase.h"
#include "pluginterfaces/vst/ivstaudioprocessor.h"
#include "pluginterfaces/vst/ivstcomponent.h"
#include "pluginterfaces/vst/ivsteditcontroller.h"
#include "pluginterfaces/vst/ivstmidicontrollers.h"
#include "protocol/EditorWindowRequests.h"
#include "protocol/HostControlRequests.h"
#include "protocol/ParameterNotifications.h"
#include "protocol/PluginFeatureRequests.h"
#include "protocol/PluginInstanceState.h"
#include "protocol/PresetRequests.h"
#include "protocol/UndoRequests.h"
#include "support/ZamPluginFiles.h"
#include "vst3/Vst3Host.h"

using base::core::SmartPtr;
using base::core::String;
using zelvor_test::TestEngine;
using namespace Steinberg;
using namespace Steinberg::Vst;

namespace {

constexpr int32_t kFrames = 256;
constexpr int32_t kBlocks = 86;
constexpr int32_t kInstanceId = 1;

struct Vst3Bundle
{
    std::string name;
    std::string path;
    std::string pluginId;  // empty: the bundle's only class
};

// The test bundle's copy beside it, whose factory describes its classes only in UTF-16.
std::string unicodeBundlePath()
{
    const std::string bundle = ZELVOR_TEST_VST3_PLUGIN_PATH;
    return bundle.substr(0, bundle.rfind('/') + 1) + vst3_test_plugin::kUnicodeBundleName + ".vst3";
}

// A refused request's error names the cause, and the host still answers and ends in order.
void expectRefusedAndAHealthyHost(TestEngine& engine, const TestEngine::Response& refused, const std::string& cause)
{
    EXPECT_FALSE(refused.ok);
    EXPECT_NE(refused.error.toUtf8().find(cause), std::string::npos) << refused.error.toUtf8();
    EXPECT_TRUE(engine.waitForReply(engine.send(new PingRequest())).ok) << engine.log();
    engine.send(SmartPtr<PluginHostRequest>(new ShutdownRequest()));
    EXPECT_EQ(0, engine.waitForExit()) << engine.log();
}

std::vector<Vst3Bundle> vst3Bundles()
{
    std::vector<Vst3Bundle> bundles{
        {"ZelvorVst3TestPlugin", ZELVOR_TEST_VST3_PLUGIN_PATH, vst3_test_plugin::kGainId},
        {"ZelvorVst3UnicodeTestPlugin", unicodeBundlePath(), vst3_test_plugin::kGainId}};
    // zam-plugins' bundles only: the folder may hold any other package's.
    for (const std::string& path : zelvor_test::zamPluginFiles("/usr/lib/vst3", ".vst3")) {
        const std::string file = zelvor_test::zamPluginFileName(path);
        bundles.push_back({file.substr(0, file.size() - 5), path, ""});
    }
    return bundles;
}

// The parameters a plug-in offers for automation, by its own answers: automatable, writable,
// visible, no bypass and no program change; parameters driven by MIDI controllers are left to
// those when the plug-in also drives an automatable parameter by pitch bend (then it lists them
// as automatable on purpose).
int32 automatableParameterCount(IEditController* controller)
{
    const int32 count = std::min<int32>(controller->getParameterCount(), 65535);
    std::vector<ParamID> mapped;
    std::vector<ParamID> pitchBend;
    void* mappingObject = nullptr;
    if (controller->queryInterface(IMidiMapping::iid, &mappingObject) == kResultOk && mappingObject != nullptr) {
        auto* mapping = static_cast<IMidiMapping*>(mappingObject);
        for (int16 channel = 0; channel < 16; ++channel) {
            for (int32 number = 0; number <= kPitchBend; ++number) {
                ParamID id = 0;
                if (mapping->getMidiControllerAssignment(0, channel, static_cast<CtrlNumber>(number), id) != kResultOk)
                    continue;
                mapped.push_back(id);
                if (number == kPitchBend)
                    pitchBend.push_back(id);
            }
        }
        mapping->release();
    }
    bool midiParametersAreAutomatable = false;
    std::vector<ParameterInfo> infos;
    for (int32 i = 0; i < count; ++i) {
        ParameterInfo info{};
        if (controller->getParameterInfo(i, info) != kResultOk)
            continue;
        infos.push_back(info);
        if ((info.flags & ParameterInfo::kCanAutomate) != 0 &&
            std::find(pitchBend.begin(), pitchBend.end(), info.id) != pitchBend.end())
            midiParametersAreAutomatable = true;
    }
    int32 automatable = 0;
    for (const ParameterInfo& info : infos) {
        const int32 kinds = ParameterInfo::kCanAutomate | ParameterInfo::kIsReadOnly | ParameterInfo::kIsHidden |
                            ParameterInfo::kIsBypass | ParameterInfo::kIsProgramChange;
        const bool isMapped = std::find(mapped.begin(), mapped.end(), info.id) != mapped.end();
        if ((info.flags & kinds) == ParameterInfo::kCanAutomate && !(isMapped && midiParametersAreAutomatable))
            ++automatable;
    }
    return automatable;
}

// The parameters the plug-in itself offers for automation, asked with the bare VST 3 calls (not
// the host's instance code).
int32 askParameterCount(const Vst3Bundle& bundle)
{
    const std::string name = bundle.path.substr(bundle.path.rfind('/') + 1, bundle.path.size() - bundle.path.rfind('/') - 6);
    const std::string file = bundle.path + "/Contents/x86_64-linux/" + name + ".so";
    void* module = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (module == nullptr)
        return -1;
    auto entry = reinterpret_cast<bool (*)(void*)>(dlsym(module, "ModuleEntry"));
    auto exitModule = reinterpret_cast<bool (*)()>(dlsym(module, "ModuleExit"));
    auto getFactory = reinterpret_cast<IPluginFactory* (*)()>(dlsym(module, "GetPluginFactory"));
    int32 count = -1;
    if (entry != nullptr && entry(module) && getFactory != nullptr) {
        IPluginFactory* factory = getFactory();
        FUID classId;
        if (!bundle.pluginId.empty()) {
            classId.fromString(bundle.pluginId.c_str());
        } else {
            for (int32 i = 0; i < factory->countClasses(); ++i) {
                PClassInfo info;
                if (factory->getClassInfo(i, &info) == kResultOk && std::strcmp(info.category, kVstAudioEffectClass) == 0)
                    classId = FUID::fromTUID(info.cid);
            }
        }
        auto* context = new Vst3Host(nullptr);
        void* object = nullptr;
        if (factory->createInstance(classId.toTUID(), IComponent::iid, &object) == kResultOk && object != nullptr) {
            auto* component = static_cast<IComponent*>(object);
            component->initialize(context->asHostApplication());
            void* controllerObject = nullptr;
            IEditController* controller = nullptr;
            bool separate = false;
            if (component->queryInterface(IEditController::iid, &controllerObject) == kResultOk) {
                controller = static_cast<IEditController*>(controllerObject);
            } else {
                TUID controllerId = {};
                if (component->getControllerClassId(controllerId) == kResultOk &&
                    factory->createInstance(controllerId, IEditController::iid, &controllerObject) == kResultOk) {
                    controller = static_cast<IEditController*>(controllerObject);
                    controller->initialize(context->asHostApplication());
                    separate = true;
                }
            }
            if (controller != nullptr) {
                count = automatableParameterCount(controller);
                if (separate)
                    controller->terminate();
                controller->release();
            }
            component->terminate();
            component->release();
        }
        factory->release();
        context->release();
        if (exitModule != nullptr)
            exitModule();
    }
    dlclose(module);
    return count;
}

// askParameterCount in a child of this process: installed plug-ins leak in their own code, and
// the child ends with _exit, before the leak checker would judge their module.
int32 ownParameterCount(const Vst3Bundle& bundle)
{
    int ends[2];
    if (pipe(ends) != 0)
        return -1;
    const pid_t child = fork();
    if (child < 0)
        return -1;
    if (child == 0) {
        close(ends[0]);
        const int32 count = askParameterCount(bundle);
        const ssize_t written = write(ends[1], &count, sizeof(count));
        _exit(written == sizeof(count) ? 0 : 1);
    }
    close(ends[1]);
    int32 count = -1;
    if (read(ends[0], &count, sizeof(count)) != sizeof(count))
        count = -1;
    close(ends[0]);
    int status = 0;
    waitpid(child, &status, 0);
    return count;
}

SmartPtr<CreatePluginInstanceRequest> vst3Creation(const Vst3Bundle& bundle)
{
    SmartPtr<CreatePluginInstanceRequest> create = TestEngine::clapCreation(kInstanceId, bundle.path.c_str(),
                                                                            bundle.pluginId.c_str());
    create->_pluginApi = 1;  // VST 3
    return create;
}

class EngineVst3 : public testing::TestWithParam<Vst3Bundle>
{
};

void runPluginThroughHost(TestEngine& engine, const Vst3Bundle& bundle);

void PrintTo(const Vst3Bundle& bundle, std::ostream* out)
{
    *out << bundle.path;
}

}  // namespace

TEST_P(EngineVst3, PluginIsCreatedProcessesASineAndIsDestroyedAndTheHostEndsWithZero)
{
    const Vst3Bundle& bundle = GetParam();
    TestEngine engine;
    try {
        runPluginThroughHost(engine, bundle);
    } catch (const base::core::Exception& failure) {
        FAIL() << failure.getMessage().toUtf8() << "\n" << engine.log();
    }
}

namespace {

void runPluginThroughHost(TestEngine& engine, const Vst3Bundle& bundle)
{
    const int32 ownCount = ownParameterCount(bundle);
    ASSERT_GE(ownCount, 0) << "the plug-in could not be asked in this process";

    engine.start();
    ASSERT_TRUE(engine.connect()) << engine.log();
    engine.listenOnAudioPipe(0);
    const TestEngine::Response created = engine.waitForReply(engine.send(vst3Creation(bundle)));
    ASSERT_TRUE(created.ok) << created.error.toUtf8() << "\n" << engine.log();
    auto* reply = dynamic_cast<CreatePluginInstanceReply*>(created.reply.get());
    ASSERT_NE(reply, nullptr);
    EXPECT_EQ(kInstanceId, reply->_instanceId);
    ASSERT_NE(reply->_instanceState.get(), nullptr);
    EXPECT_EQ(static_cast<int32>(reply->_instanceState->parameterStates.size()), ownCount);

    ASSERT_TRUE(engine.connectAudio()) << engine.log();
    const TestEngine::SineRun run = engine.processSine(kInstanceId, kBlocks, kFrames, true);
    EXPECT_TRUE(run.finite);
    if (bundle.name == "ZelvorVst3TestPlugin") {
        EXPECT_GT(run.outputEnergy, 1.0) << "the test plug-in's gain passes the sine through";
    }

    engine.destroyAndShutDown(kInstanceId);
}

}  // namespace

INSTANTIATE_TEST_SUITE_P(TestAndInstalledPlugins, EngineVst3, testing::ValuesIn(vst3Bundles()),
                         [](const testing::TestParamInfo<Vst3Bundle>& info) {
                             return TestEngine::testName(info.param.name);
                         });

// A set-up failure of the plug-in costs only the instance: the engine gets an error reply and
// the same host creates the next instance.
TEST(EngineVst3Failures, ASetUpFailureIsAnErrorReplyAndTheHostGoesOn)
{
    TestEngine engine;
    try {
        engine.start();
        ASSERT_TRUE(engine.connect()) << engine.log();
        const Vst3Bundle failing{"", ZELVOR_TEST_VST3_PLUGIN_PATH, vst3_test_plugin::kFailInitializeId};
        const TestEngine::Response refused = engine.waitForReply(engine.send(vst3Creation(failing)));
        EXPECT_FALSE(refused.ok);
        EXPECT_NE(refused.error.toUtf8().find("Could not initialize component: kResultFalse"), std::string::npos)
            << refused.error.toUtf8();
        const Vst3Bundle good{"", ZELVOR_TEST_VST3_PLUGIN_PATH, vst3_test_plugin::kGainId};
        EXPECT_TRUE(engine.waitForReply(engine.send(vst3Creation(good))).ok) << engine.log();
        engine.send(SmartPtr<PluginHostRequest>(new ShutdownRequest()));
        EXPECT_EQ(0, engine.waitForExit()) << engine.log();
    } catch (const base::core::Exception& failure) {
        FAIL() << failure.getMessage().toUtf8() << "\n" << engine.log();
    }
}

// An id that no class of the factory carries is an error reply naming that id; the host goes on.
TEST(EngineVst3Failures, AnIdNoClassCarriesIsNotFoundUnderThatId)
{
    TestEngine engine;
    try {
        engine.start();
        ASSERT_TRUE(engine.connect()) << engine.log();
        const std::string path = unicodeBundlePath();
        const char* unknown = "0123456789ABCDEF0123456789ABCDEF";
        expectRefusedAndAHealthyHost(engine, engine.waitForReply(engine.send(vst3Creation({"", path, unknown}))),
                                     std::string("No VST3 plug-in class found with id ") + unknown + " in " + path);
    } catch (const base::core::Exception& failure) {
        FAIL() << failure.getMessage().toUtf8() << "\n" << engine.log();
    }
}

// ---- The host object: the plug-in's own calls reach the engine -----------------------------------
//
// The test plug-in's host-object class calls the host object itself when its "Host Action"
// parameter asks (from the audio thread or from a thread of its own); the engine reads what
// arrives as notifications off the real pipe, decoded from their wire form.

#include "protocol/ParameterNotifications.h"
#include "protocol/WindowAndInstanceNotifications.h"

namespace {

class HostObjectEngine
{
public:
    explicit HostObjectEngine(TestEngine& engine) : mEngine(engine)
    {
        mEngine.start();
        if (!mEngine.connect())
            throw base::core::IOException(String("the host did not connect"));
        mEngine.listenOnAudioPipe(0);
        const Vst3Bundle bundle{"", ZELVOR_TEST_VST3_PLUGIN_PATH, vst3_test_plugin::kHostObjectId};
        const TestEngine::Response created = mEngine.waitForReply(mEngine.send(vst3Creation(bundle)));
        if (!created.ok || !mEngine.connectAudio())
            throw base::core::IOException(String("the instance was not created"));
        EXPECT_EQ(5, mEngine.audioCommand(0, 0, kInstanceId));
    }

    // One block whose list C sets "Host Action" (index 1) and whose list A holds events.
    void processAction(int32_t action, const std::vector<PluginAudioEvent>& events = {})
    {
        uint8_t* slot = mEngine.slot(0);
        PluginParameterChange change{};
        change.parameterIndex = 1;
        change.value = action / 100.0;
        const int32_t changes = action != 0 ? 1 : 0;
        std::memcpy(slot + plugin_audio_slot::kParameterChangesOffset, &change, sizeof change);
        std::memcpy(slot + plugin_audio_slot::kParameterChangeCountOffset, &changes, sizeof changes);
        if (!events.empty())
            std::memcpy(slot + plugin_audio_slot::kInputEventsOffset, events.data(), events.size() * sizeof(PluginAudioEvent));
        const int32_t count = static_cast<int32_t>(events.size());
        std::memcpy(slot + plugin_audio_slot::kInputEventCountOffset, &count, sizeof count);
        EXPECT_GE(mEngine.processBlock(0, kInstanceId, kFrames, mFirst), 0);
        mFirst = false;
        const int32_t none = 0;
        std::memcpy(slot + plugin_audio_slot::kParameterChangeCountOffset, &none, sizeof none);
        std::memcpy(slot + plugin_audio_slot::kInputEventCountOffset, &none, sizeof none);
    }

    // Pings until a notification that matches has arrived since `from`, within a deadline.
    template <typename N, typename Match>
    std::vector<N*> waitFor(size_t from, size_t wanted, Match match)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        for (;;) {
            std::vector<N*> found;
            const auto& all = mEngine.notifications();
            for (size_t i = from; i < all.size(); ++i)
                if (auto* n = dynamic_cast<N*>(all[i].get()); n != nullptr && match(*n))
                    found.push_back(n);
            if (found.size() >= wanted || std::chrono::steady_clock::now() > deadline)
                return found;
            mEngine.waitForReply(mEngine.send(new PingRequest()));
        }
    }

    void finish()
    {
        EXPECT_EQ(5, mEngine.audioCommand(1, 0, kInstanceId));
        mEngine.destroyAndShutDown(kInstanceId);
    }

private:
    TestEngine& mEngine;
    bool mFirst = true;
};

auto any = [](const auto&) { return true; };

}  // namespace

TEST(EngineVst3HostObject, EditsFromTheAudioThreadAndAPluginThreadReachTheEngine)
{
    TestEngine engine;
    try {
        HostObjectEngine host(engine);
        for (const int32_t action : {vst3_test_plugin::kHostEditFromAudioThread, vst3_test_plugin::kHostEditFromWorker,
                                     vst3_test_plugin::kHostEditNotANumber}) {
            const size_t from = engine.notifications().size();
            host.processAction(action);
            const auto gestures = host.waitFor<BeginOrEndEditParameterNotification>(from, 2, any);
            const auto updates = host.waitFor<UpdateParameterNotification>(from, 1, any);
            ASSERT_EQ(2u, gestures.size()) << action << "\n" << engine.log();
            EXPECT_TRUE(gestures[0]->_isBegin);
            EXPECT_FALSE(gestures[1]->_isBegin);
            EXPECT_EQ(0, gestures[0]->_parameterIndex);
            ASSERT_EQ(1u, updates.size()) << action;
            EXPECT_EQ(0, updates[0]->_parameterIndex);
            const double expected = action == vst3_test_plugin::kHostEditFromAudioThread ? 0.75
                                    : action == vst3_test_plugin::kHostEditFromWorker    ? 0.25
                                                                                         : 0.0;
            EXPECT_EQ(expected, updates[0]->_parameterValue) << action << ": a NaN reaches the engine as 0";
        }
        const auto reports = host.waitFor<PluginMisbehavingNotification>(0, 4, any);
        std::vector<std::string> texts;
        for (auto* report : reports)
            texts.push_back(report->_reason.toUtf8());
        EXPECT_NE(texts.end(), std::find(texts.begin(), texts.end(),
                                         "IComponentHandler::performEdit() was called with an invalid value: nan.0 the "
                                         "value must be normalized, [0..1]"));
        host.finish();
    } catch (const base::core::Exception& failure) {
        FAIL() << failure.getMessage().toUtf8() << "\n" << engine.log();
    }
}

TEST(EngineVst3HostObject, ChannelMovesOfThePluginAndTheSimulatedMixerEchoReachTheEngine)
{
    TestEngine engine;
    try {
        HostObjectEngine host(engine);
        size_t from = engine.notifications().size();
        host.processAction(vst3_test_plugin::kHostVolumeGesture);
        const auto gestures = host.waitFor<BeginOrEndEditHostParameterNotification>(from, 2, any);
        const auto volume = host.waitFor<UpdateHostParameterNotification>(from, 1, any);
        ASSERT_EQ(2u, gestures.size()) << engine.log();
        EXPECT_EQ(0, gestures[0]->_hostParameterId);
        EXPECT_TRUE(gestures[0]->_isBegin);
        EXPECT_FALSE(gestures[1]->_isBegin);
        ASSERT_EQ(1u, volume.size());
        EXPECT_EQ(0, volume[0]->_hostParameterId);
        EXPECT_EQ(1.0, volume[0]->_parameterValue) << "amplitude 2.0 is the fader's top";
        EXPECT_GT(volume[0]->_time, 0);

        from = engine.notifications().size();
        host.processAction(vst3_test_plugin::kHostSelectAndMute);
        EXPECT_EQ(1u, host.waitFor<SelectMixerChannerNotification>(from, 1, any).size());
        const auto mute = host.waitFor<UpdateHostParameterNotification>(from, 1, any);
        ASSERT_EQ(1u, mute.size());
        EXPECT_EQ(2, mute[0]->_hostParameterId);
        EXPECT_EQ(1.0, mute[0]->_parameterValue);

        // The debug switch opens the host-channel values and echoes the volume as parameter 1.
        from = engine.notifications().size();
        SmartPtr<InvokeDebugActionPluginRequest> simulate(new InvokeDebugActionPluginRequest());
        simulate->_pluginInstanceId = kInstanceId;
        simulate->_debugActionName = String("simulate-mixer-control");
        engine.send(simulate);
        EXPECT_EQ(1u, host.waitFor<SetChannelAccessFlagsNotification>(from, 1, any).size());
        PluginAudioEvent event{};
        event.type = static_cast<int16_t>(PluginAudioEventType::HostChannelParameter);
        const uint32_t index = 0;
        const double value = 0.625;
        std::memcpy(event.payload, &index, sizeof index);
        std::memcpy(event.payload + 8, &value, sizeof value);
        host.processAction(0, {event});
        const auto echo = host.waitFor<UpdateHostParameterNotification>(
            from, 1, [](const UpdateHostParameterNotification& n) { return n._hostParameterId == 1; });
        ASSERT_EQ(1u, echo.size()) << engine.log();
        EXPECT_EQ(0.625, echo[0]->_parameterValue);
        host.finish();
    } catch (const base::core::Exception& failure) {
        FAIL() << failure.getMessage().toUtf8() << "\n" << engine.log();
    }
}

// ---- Parameters and programs ----------------------------------------------------------------

// The engine learns the program names with the instance and chooses a program: it takes effect
// from the first sample of the next block (the params class's gain is 0.25 x (program + 1)).
TEST(EngineVst3Programs, AProgramChosenByTheEngineTakesEffectOnTheNextBlock)
{
    TestEngine engine;
    try {
        engine.start();
        ASSERT_TRUE(engine.connect()) << engine.log();
        engine.listenOnAudioPipe(0);
        const Vst3Bundle params{"", ZELVOR_TEST_VST3_PLUGIN_PATH, vst3_test_plugin::kParamsId};
        const TestEngine::Response created = engine.waitForReply(engine.send(vst3Creation(params)));
        ASSERT_TRUE(created.ok) << created.error.toUtf8() << "\n" << engine.log();
        auto* reply = dynamic_cast<CreatePluginInstanceReply*>(created.reply.get());
        ASSERT_NE(reply, nullptr);
        std::vector<std::string> names;
        for (const auto& program : reply->_instanceState->programs)
            names.push_back(program->name.toUtf8());
        EXPECT_EQ(names, (std::vector<std::string>{"Init", "Program 2", "Bright", "Dark"}));

        ASSERT_TRUE(engine.connectAudio()) << engine.log();
        ASSERT_EQ(5, engine.audioCommand(0, 0, kInstanceId));
        auto block = [&] {
            for (int32_t channel = 0; channel < 2; ++channel)
                std::fill(engine.inputChannel(0, channel), engine.inputChannel(0, channel) + kFrames, 0.5f);
            EXPECT_GE(engine.processBlock(0, kInstanceId, kFrames, false), 0);
            const float* out = engine.outputChannel(0, 0);
            return std::make_pair(out[0], out[kFrames - 1]);
        };
        EXPECT_EQ(block(), std::make_pair(0.125f, 0.125f)) << "program 0";
        for (int32_t program : {3, 7, -1}) {  // 7 and -1 name no program: nothing changes
            SmartPtr<SetCurrentProgramRequest> choose(new SetCurrentProgramRequest());
            choose->_pluginInstanceId = kInstanceId;
            choose->_programIndex = program;
            // The request has no reply of its own: a ping behind it is answered once it ran.
            engine.send(choose);
            EXPECT_TRUE(engine.waitForReply(engine.send(new PingRequest())).ok) << engine.log();
            EXPECT_EQ(block(), std::make_pair(0.5f, 0.5f)) << "after program " << program;
        }
        EXPECT_EQ(5, engine.audioCommand(1, 0, kInstanceId));
        engine.destroyAndShutDown(kInstanceId);
    } catch (const base::core::Exception& failure) {
        FAIL() << failure.getMessage().toUtf8() << "\n" << engine.log();
    }
}

// ---- Presets and engine state ----
//
// The engine state of a VST 3 instance is what its undo history keeps: the creation saves the
// first complete state (id 1); a preset loaded by the engine changes the gain; restoring state 1
// loads the saved state and the gain is back, as a preset the host saves then shows.

namespace {

// A ".vstpreset" of the test gain whose component state holds gain (the test plug-in's
// little-endian state layout, Vst3TestPluginModes.h).
std::string gainPreset(double gain)
{
    auto bytesOf = [](const auto& value) { return std::string(reinterpret_cast<const char*>(&value), sizeof value); };
    std::string state = std::string(vst3_test_plugin::kComponentStateTag, 4) + bytesOf(vst3_test_plugin::kStateVersion) +
                        bytesOf(vst3_test_plugin::kParameterCount);
    for (int32_t i = 0; i < vst3_test_plugin::kParameterCount; ++i)
        state += bytesOf(i == 0 ? gain : 0.0);
    const int64_t listOffset = 48 + static_cast<int64_t>(state.size());
    const int64_t stateOffset = 48;
    const int64_t stateSize = static_cast<int64_t>(state.size());
    const int32_t version = 1;
    const int32_t entries = 1;
    return "VST3" + bytesOf(version) + vst3_test_plugin::kGainId + bytesOf(listOffset) + state + "List" +
           bytesOf(entries) + "Comp" + bytesOf(stateOffset) + bytesOf(stateSize);
}

}  // namespace

TEST(EngineVst3State, APresetChangesTheGainAndRestoringTheSavedStateBringsItBack)
{
    zelvor_test::TemporaryFolder folder;
    TestEngine engine;
    try {
        zelvor_test::TemporaryFolder::writeFile(folder / "loud.vstpreset", gainPreset(0.8));
        engine.start();
        ASSERT_TRUE(engine.connect()) << engine.log();
        SmartPtr<CreatePluginInstanceRequest> create =
            vst3Creation({"", ZELVOR_TEST_VST3_PLUGIN_PATH, vst3_test_plugin::kGainId});
        create->_undoHistoryFilePath = String((folder / "undo.history").c_str());
        ASSERT_TRUE(engine.waitForReply(engine.send(create)).ok) << engine.log();

        SmartPtr<LoadPresetRequest> load(new LoadPresetRequest());
        load->_pluginInstanceId = kInstanceId;
        load->_presetPath = String((folder / "loud.vstpreset").c_str());
        const TestEngine::Response loaded = engine.waitForReply(engine.send(load));
        ASSERT_TRUE(loaded.ok) << loaded.error.toUtf8() << "\n" << engine.log();
        // The test gain's "Gain" follows a MIDI controller, so the engine does not list it and
        // hears no value of it: the plug-in's own state is what shows the preset arrived.
        SmartPtr<SavePresetRequest> save(new SavePresetRequest());
        save->_pluginInstanceId = kInstanceId;
        save->_presetPath = String((folder / "saved.vstpreset").c_str());
        const TestEngine::Response savedLoud = engine.waitForReply(engine.send(save));
        ASSERT_TRUE(savedLoud.ok) << savedLoud.error.toUtf8() << "\n" << engine.log();
        EXPECT_EQ(gainPreset(0.8), zelvor_test::TemporaryFolder::readFile(folder / "saved.vstpreset"));

        SmartPtr<RestorePluginUndoStateRequest> restore(new RestorePluginUndoStateRequest());
        restore->_pluginInstanceId = kInstanceId;
        restore->_value = 1;  // the state saved at creation
        const TestEngine::Response restored = engine.waitForReply(engine.send(restore));
        ASSERT_TRUE(restored.ok) << restored.error.toUtf8() << "\n" << engine.log();

        // The plug-in's own state says the value is back: a preset saved now holds gain 0.5.
        const TestEngine::Response saved = engine.waitForReply(engine.send(save));
        ASSERT_TRUE(saved.ok) << saved.error.toUtf8() << "\n" << engine.log();
        EXPECT_EQ(gainPreset(0.5), zelvor_test::TemporaryFolder::readFile(folder / "saved.vstpreset"));

        // A preset the plug-in refuses is an error reply; the host goes on.
        zelvor_test::TemporaryFolder::writeFile(folder / "broken.vstpreset", "VST3 and nothing else");
        load->_presetPath = String((folder / "broken.vstpreset").c_str());
        const TestEngine::Response refused = engine.waitForReply(engine.send(load));
        EXPECT_FALSE(refused.ok);
        EXPECT_NE(refused.error.toUtf8().find("Error loading VST3 preset: " + folder / "broken.vstpreset"),
                  std::string::npos)
            << refused.error.toUtf8();
        engine.send(SmartPtr<PluginHostRequest>(new ShutdownRequest()));
        EXPECT_EQ(0, engine.waitForExit()) << engine.log();
    } catch (const base::core::Exception& failure) {
        FAIL() << failure.getMessage().toUtf8() << "\n" << engine.log();
    }
}

// A save the plug-in fails half-way leaves the preset that was there; a preset whose chunk list
// points before the file is refused with an error reply naming the chunk. The host goes on.
TEST(EngineVst3State, AFailedSaveKeepsThePresetThereAndAChunkOutsideTheFileIsAnErrorReply)
{
    zelvor_test::TemporaryFolder folder;
    TestEngine engine;
    try {
        engine.start();
        ASSERT_TRUE(engine.connect()) << engine.log();
        ASSERT_TRUE(engine.waitForReply(engine.send(vst3Creation({"", ZELVOR_TEST_VST3_PLUGIN_PATH,
                                                                   vst3_test_plugin::kFailingStateId})))
                        .ok)
            << engine.log();
        zelvor_test::TemporaryFolder::writeFile(folder / "kept.vstpreset", gainPreset(0.8));
        SmartPtr<SavePresetRequest> save(new SavePresetRequest());
        save->_pluginInstanceId = kInstanceId;
        save->_presetPath = String((folder / "kept.vstpreset").c_str());
        const TestEngine::Response failed = engine.waitForReply(engine.send(save));
        EXPECT_FALSE(failed.ok);
        EXPECT_NE(failed.error.toUtf8().find("Error saving VST3 preset: " + folder / "kept.vstpreset"), std::string::npos)
            << failed.error.toUtf8();
        EXPECT_EQ(gainPreset(0.8), zelvor_test::TemporaryFolder::readFile(folder / "kept.vstpreset"));

        std::string hostile = gainPreset(0.8);
        const int64_t before = -16;
        std::memcpy(&hostile[hostile.size() - 16], &before, sizeof before);  // the "Comp" entry's offset
        zelvor_test::TemporaryFolder::writeFile(folder / "hostile.vstpreset", hostile);
        SmartPtr<LoadPresetRequest> load(new LoadPresetRequest());
        load->_pluginInstanceId = kInstanceId;
        load->_presetPath = String((folder / "hostile.vstpreset").c_str());
        expectRefusedAndAHealthyHost(engine, engine.waitForReply(engine.send(load)),
                                     "chunk \"Comp\" at offset -16 with 76 bytes lies outside the 152 bytes there");
    } catch (const base::core::Exception& failure) {
        FAIL() << failure.getMessage().toUtf8() << "\n" << engine.log();
    }
}

// Every bundle (the test gain and each installed one) saves a preset through the host program and
// loads it back: the file is a ".vstpreset" of the plug-in's class.
class EngineVst3Presets : public testing::TestWithParam<Vst3Bundle>
{
};

TEST_P(EngineVst3Presets, APresetSavedThroughTheHostIsAVstPresetOfTheClassAndLoadsBack)
{
    const Vst3Bundle& bundle = GetParam();
    zelvor_test::TemporaryFolder folder;
    TestEngine engine;
    try {
        engine.start();
        ASSERT_TRUE(engine.connect()) << engine.log();
        const TestEngine::Response created = engine.waitForReply(engine.send(vst3Creation(bundle)));
        ASSERT_TRUE(created.ok) << created.error.toUtf8() << "\n" << engine.log();

        const std::string path = folder / "saved.vstpreset";
        SmartPtr<SavePresetRequest> save(new SavePresetRequest());
        save->_pluginInstanceId = kInstanceId;
        save->_presetPath = String(path.c_str());
        const TestEngine::Response saved = engine.waitForReply(engine.send(save));
        ASSERT_TRUE(saved.ok) << saved.error.toUtf8() << "\n" << engine.log();
        const std::string bytes = zelvor_test::TemporaryFolder::readFile(path);
        ASSERT_GE(bytes.size(), 48u);
        EXPECT_EQ("VST3", bytes.substr(0, 4));
        if (!bundle.pluginId.empty()) {
            EXPECT_EQ(bundle.pluginId, bytes.substr(8, 32));
        }

        SmartPtr<LoadPresetRequest> load(new LoadPresetRequest());
        load->_pluginInstanceId = kInstanceId;
        load->_presetPath = String(path.c_str());
        const TestEngine::Response loaded = engine.waitForReply(engine.send(load));
        // An installed plug-in may refuse its own state (ZamAutoSat saves an empty one and its
        // setState wants bytes): that is the preset error reply, and the host goes on.
        if (bundle.name == "ZelvorVst3TestPlugin" || !loaded.ok) {
            EXPECT_TRUE(loaded.ok || loaded.error.toUtf8() == "Could not load preset: Error loading VST3 preset: " + path)
                << loaded.error.toUtf8() << "\n" << engine.log();
        }
        if (bundle.name == "ZelvorVst3TestPlugin") {
            EXPECT_TRUE(loaded.ok);
        }

        SmartPtr<DestroyPluginInstanceRequest> destroy(new DestroyPluginInstanceRequest());
        destroy->_pluginInstanceId = kInstanceId;
        engine.send(destroy);
        EXPECT_TRUE(engine.waitForReply(engine.send(SmartPtr<PluginHostRequest>(new PingRequest()))).ok);
        engine.send(SmartPtr<PluginHostRequest>(new ShutdownRequest()));
        EXPECT_EQ(0, engine.waitForExit()) << engine.log();
    } catch (const base::core::Exception& failure) {
        FAIL() << failure.getMessage().toUtf8() << "\n" << engine.log();
    }
}

INSTANTIATE_TEST_SUITE_P(TestAndInstalledPlugins, EngineVst3Presets, testing::ValuesIn(vst3Bundles()),
                         [](const testing::TestParamInfo<Vst3Bundle>& info) {
                             return TestEngine::testName(info.param.name);
                         });

// ==== Editor views and parameter context menus through the real host program =================
//
// The host program on a private X server with this test as the engine: a VST 3 editor opens in
// the host's X11 window (class "vst3window") with the view's window inside, and closes; the
// engine's context-menu entries reach the plug-in's menu and its choice comes back, also after a
// menu whose answer came too late.

#include <chrono>
#include <functional>
#include <thread>
#include <type_traits>

#include "EngineEditorSupport.h"

namespace {

// These instances run without an audio pipe.
void destroyWithoutAudio(TestEngine& engine)
{
    SmartPtr<DestroyPluginInstanceRequest> destroy(new DestroyPluginInstanceRequest());
    destroy->_pluginInstanceId = kInstanceId;
    engine.send(destroy);
    EXPECT_TRUE(engine.waitForReply(engine.send(new PingRequest())).ok);
    engine.send(SmartPtr<PluginHostRequest>(new ShutdownRequest()));
    EXPECT_EQ(0, engine.waitForExit()) << engine.log();
}

// The host's editor window and its first child once that is shown (0 until then).
void findEditor(Display* display, Window& host, Window& view)
{
    host = zelvor_test::findHostWindow(display);
    view = 0;
    if (host == 0)
        return;
    Window root = 0;
    Window parent = 0;
    Window* inner = nullptr;
    unsigned count = 0;
    if (XQueryTree(display, host, &root, &parent, &inner, &count)) {
        XWindowAttributes attributes{};
        if (count > 0 && XGetWindowAttributes(display, inner[0], &attributes) && attributes.map_state == IsViewable)
            view = inner[0];
        if (inner != nullptr)
            XFree(inner);
    }
}

void openAndCloseEditor(const Vst3Bundle& bundle)
{
    zelvor_test::PrivateXServer xServer;
    if (!xServer.available())
        GTEST_SKIP() << "Xvfb is not installed or did not start";
    Display* x = xServer.probe();
    ASSERT_NE(nullptr, x);
    TestEngine engine;
    try {
        engine.start();
        ASSERT_TRUE(engine.connect()) << engine.log();
        SmartPtr<CreatePluginInstanceRequest> create = vst3Creation(bundle);
        create->_audioThreadIndex = -1;
        const TestEngine::Response created = engine.waitForReply(engine.send(create));
        ASSERT_TRUE(created.ok) << created.error.toUtf8() << "\n" << engine.log();
        auto* reply = dynamic_cast<CreatePluginInstanceReply*>(created.reply.get());
        ASSERT_NE(nullptr, reply);
        EXPECT_TRUE(reply->_hasGUI);

        SmartPtr<OpenGUIRequest> open = zelvor_test::openEditorRequest(kInstanceId);
        engine.send(open);
        auto roundTrip = [&] { EXPECT_TRUE(engine.waitForReply(engine.send(new PingRequest())).ok); };
        Window hostWindow = 0;
        Window view = 0;
        EXPECT_TRUE(zelvor_test::waitUntil([&] {
            roundTrip();
            findEditor(x, hostWindow, view);
            return view != 0;
        })) << "no editor window\n" << engine.log();

        SmartPtr<CloseGUIRequest> close(new CloseGUIRequest());
        close->_pluginInstanceId = kInstanceId;
        engine.send(close);
        EXPECT_TRUE(zelvor_test::waitUntil([&] {
            roundTrip();
            Window stillHost = 0;
            Window stillView = 0;
            findEditor(x, stillHost, stillView);
            return stillHost == 0;
        })) << "the editor window stayed\n" << engine.log();
        destroyWithoutAudio(engine);
    } catch (const base::core::Exception& failure) {
        ADD_FAILURE() << failure.getMessage().toUtf8() << "\n" << engine.log();
    }
}

}  // namespace

TEST(EngineVst3Editor, TheTestViewOpensInTheHostsWindowAndCloses)
{
    openAndCloseEditor({"", ZELVOR_TEST_VST3_PLUGIN_PATH, vst3_test_plugin::kEditorId});
}

TEST(EngineVst3Editor, AZamViewOpensInTheHostsWindowAndCloses)
{
    if (access("/usr/lib/vst3/ZamComp.vst3", F_OK) != 0)
        GTEST_SKIP() << "zam-plugins is not installed";
    openAndCloseEditor({"ZamComp", "/usr/lib/vst3/ZamComp.vst3", ""});
}

// The debug action runs the first parameter's menu: the engine is asked for its entries, and
// the first one's choice and the menu's end come back. A menu the engine answers too late (after
// the host's time-out) leaves an answer in the pipe that must not become the next menu's.
TEST(EngineVst3ContextMenu, TheEnginesEntryIsChosenAndALateAnswerIsNotTakenForTheNextMenu)
{
    TestEngine engine;
    try {
        engine.start();
        ASSERT_TRUE(engine.connect()) << engine.log();
        SmartPtr<CreatePluginInstanceRequest> create =
            vst3Creation({"", ZELVOR_TEST_VST3_PLUGIN_PATH, vst3_test_plugin::kEditorId});
        create->_audioThreadIndex = -1;
        ASSERT_TRUE(engine.waitForReply(engine.send(create)).ok) << engine.log();

        auto menuWith = [](const char* name, int32_t id) {
            SmartPtr<CreatedContextMenuRequest> answer(new CreatedContextMenuRequest());
            answer->_pluginInstanceId = kInstanceId;
            answer->_contextMenuInfo = SmartPtr<ContextMenuInfo>(new ContextMenuInfo());
            answer->_contextMenuInfo->items.push_back(
                SmartPtr<ContextMenuItemInfo>(new ActionContextMenuItemInfo(String(name), true, id)));
            return answer;
        };
        auto invokeFirst = [&] {
            SmartPtr<InvokeDebugActionPluginRequest> action(new InvokeDebugActionPluginRequest());
            action->_pluginInstanceId = kInstanceId;
            action->_debugActionName = String("invoke-first-item-in-first-param-context-menu");
            engine.send(action);
        };
        // The next notification of one kind, read from the pipe.
        size_t seen = engine.notifications().size();
        auto next = [&](auto* kind) -> decltype(kind) {
            using T = std::remove_pointer_t<decltype(kind)>;
            for (;;) {
                while (seen < engine.notifications().size()) {
                    auto* typed = dynamic_cast<T*>(engine.notifications()[seen++].get());
                    if (typed != nullptr)
                        return typed;
                }
                engine.readBatch();
            }
        };

        // 1: answered at once; the engine's entry 7 is chosen, then the menu ends (-1).
        invokeFirst();
        next(static_cast<CreateParameterContextMenuNotification*>(nullptr));
        engine.send(menuWith("Seven", 7));
        EXPECT_EQ(7, next(static_cast<InvokeParameterMenuItemActionNotification*>(nullptr))->_actionId);
        EXPECT_EQ(-1, next(static_cast<InvokeParameterMenuItemActionNotification*>(nullptr))->_actionId);

        // 2: not answered; the host gives up after its time-out and the empty menu ends (-1).
        invokeFirst();
        next(static_cast<CreateParameterContextMenuNotification*>(nullptr));
        EXPECT_EQ(-1, next(static_cast<InvokeParameterMenuItemActionNotification*>(nullptr))->_actionId);

        // 3: the late answer of menu 2 comes first, then menu 3's own: entry 8, not 99.
        engine.send(menuWith("Late", 99));
        invokeFirst();
        next(static_cast<CreateParameterContextMenuNotification*>(nullptr));
        engine.send(menuWith("Eight", 8));
        EXPECT_EQ(8, next(static_cast<InvokeParameterMenuItemActionNotification*>(nullptr))->_actionId);
        EXPECT_EQ(-1, next(static_cast<InvokeParameterMenuItemActionNotification*>(nullptr))->_actionId);

        destroyWithoutAudio(engine);
    } catch (const base::core::Exception& failure) {
        FAIL() << failure.getMessage().toUtf8() << "\n" << engine.log();
    }
}
