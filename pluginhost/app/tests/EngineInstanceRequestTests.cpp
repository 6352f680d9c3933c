// Every instance request of the protocol, sent by the engine (TestEngine.h) to one instance of
// each format in the real host program: the project's CLAP, VST 3 and VST 2 test plug-ins. Each
// request carries plausible values; a request that awaits a reply gets one (a refusal is an
// error reply), and after each the host still answers a ping. A request that fails never ends
// the host and the other instances in it.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "TestEngine.h"
#include "Vst3TestPluginModes.h"
#include "base/core/Exception.h"
#include "plugin/ContextMenuInfo.h"
#include "plugin/PluginParameterInfo.h"
#include "pluginhost/testplugins/clap/TestPluginModes.h"
#include "pluginhost/testplugins/vst2/TestVst2Ids.h"
#include "protocol/AllRequests.h"
#include "protocol/PluginInstanceState.h"
#include "support/TemporaryFolder.h"

using base::core::SmartPtr;
using base::core::String;
using zelvor_test::TestEngine;

namespace {

// Id of the instance the request list is sent to; the test later creates a second instance with id
// kInstanceId + 1 only to destroy it.
constexpr int32_t kInstanceId = 1;

// One plug-in format under test; api is copied into the creation request's _pluginApi, and
// presetExtension names the preset file the save and load requests share.
struct FormatCase
{
    std::string name;
    uint8_t api;
    std::string path;
    std::string pluginId;
    std::string presetExtension;
};

// gtest calls this to print a parameter in failure output, so a failing case shows only its format
// name.
void PrintTo(const FormatCase& format, std::ostream* out)
{
    *out << format.name;
}

// What a request is sent with: the instance, one of its parameters and a preset file beside the
// test.
struct Target
{
    int32_t instanceId;
    // Id of the first parameter listed in the creation reply, or 0 when that reply had none.
    int32_t paramId;
    std::string presetPath;
};

using Maker = std::function<SmartPtr<PluginInstanceRequest>(const Target&)>;

// Builds one request of the given type for the target's instance; fill runs after the instance id
// is set, so it can add the remaining fields or override any of them.
template <typename Request>
SmartPtr<PluginInstanceRequest> make(const Target& target, const std::function<void(Request&)>& fill = {})
{
    SmartPtr<Request> request(new Request());
    request->_pluginInstanceId = target.instanceId;
    if (fill)
        fill(*request);
    // Hands back the same object typed as the base request, as the request table and the engine's
    // send expect.
    return SmartPtr<PluginInstanceRequest>(request.get());
}

template <typename Request, typename Value>
Maker value(Value v)
{
    // Maker for requests whose only payload is _value; v is captured by value in the Maker, and
    // the inner reference capture is used only while make runs.
    return [v](const Target& target) { return make<Request>(target, [&](Request& r) { r._value = v; }); };
}

template <typename Request>
Maker parameter(const std::function<void(Request&)>& fill = {})
{
    // Maker for requests about one parameter; _paramId comes from the target before the optional
    // fill, so the table's values are applied to the parameter the creation reply named.
    return [fill](const Target& target) {
        return make<Request>(target, [&](Request& r) {
            r._paramId = target.paramId;
            if (fill)
                fill(r);
        });
    };
}

// The instance requests in the order of the request table, each with values the engine sends.
// The two that remove the instance come last (see the test).
std::vector<std::pair<std::string, Maker>> instanceRequests()
{
    // The order is significant: the GUI is opened before it is closed, shown and hidden, the save
    // precedes the load, and a touch begins before the adjustment and ends after it.
    return {
        {"OpenGUIRequest",
         [](const Target& t) {
             // Opens the editor with a 1920 by 1080 display at scaling 1.0, so the later GUI
             // requests act on an open window.
             return make<OpenGUIRequest>(t, [](OpenGUIRequest& r) {
                 r._windowTitle = String("Track 1");
                 r._displayScalingFactor = 1.0;
                 r._displayWidth = 1920;
                 r._displayHeight = 1080;
             });
         }},
        {"SetWindowTitleRequest", value<SetWindowTitleRequest>(String("Track 1 - Gain"))},
        {"SetIsChannelSelectedRequest", value<SetIsChannelSelectedRequest>(true)},
        {"SetIsChannelVisibleRequest", value<SetIsChannelVisibleRequest>(true)},
        {"SetChannelNameRequest", value<SetChannelNameRequest>(String("Bass"))},
        {"SetChannelIdRequest", value<SetChannelIdRequest>(String("track-1"))},
        {"SetIsCursorChannelRequest", value<SetIsCursorChannelRequest>(true)},
        {"SetChannelColorRequest", value<SetChannelColorRequest>(0x3366CC)},
        {"SetChannelPurposeRequest", value<SetChannelPurposeRequest>(1)},
        {"SetChannelIndexRequest", value<SetChannelIndexRequest>(2)},
        {"UpdateHardwareChannelMappingRequest",
         [](const Target& t) {
             // Maps the instance's audio input to hardware channels 0 (left) and 1 (right).
             return make<UpdateHardwareChannelMappingRequest>(t, [](UpdateHardwareChannelMappingRequest& r) {
                 r._inputLeft = 0;
                 r._inputRight = 1;
             });
         }},
        {"SetPluginRealtimeRequest", value<SetPluginRealtimeRequest>(false)},
        {"CloseGUIRequest", [](const Target& t) { return make<CloseGUIRequest>(t); }},
        {"ShowGUIRequest", [](const Target& t) { return make<ShowGUIRequest>(t); }},
        {"HideGUIRequest", [](const Target& t) { return make<HideGUIRequest>(t); }},
        {"SetParameterMappingIndicationRequest",
         parameter<SetParameterMappingIndicationRequest>([](SetParameterMappingIndicationRequest& r) {
             r._isMapped = true;
             r._red = 255;
             r._green = 128;
             r._label = String("Knob 1");
             r._description = String("Controller knob");
         })},
        {"SetParameterAutomationIndicationRequest",
         parameter<SetParameterAutomationIndicationRequest>(
             [](SetParameterAutomationIndicationRequest& r) { r._automationState = 2; })},
        // Saved first, so that the load reads back a file the format wrote.
        {"SavePresetRequest",
         [](const Target& t) {
             // Save and load use the same path from the target, e.g. <folder>/preset.vstpreset for
             // the VST 3 case.
             return make<SavePresetRequest>(t, [&](SavePresetRequest& r) { r._presetPath = String(t.presetPath.c_str()); });
         }},
        {"LoadPresetRequest",
         [](const Target& t) {
             return make<LoadPresetRequest>(t, [&](LoadPresetRequest& r) { r._presetPath = String(t.presetPath.c_str()); });
         }},
        {"SetCurrentProgramRequest",
         [](const Target& t) { return make<SetCurrentProgramRequest>(t, [](SetCurrentProgramRequest& r) { r._programIndex = 0; }); }},
        {"ComputeParameterTextFromNormalizedValueRequest (current)",
         parameter<ComputeParameterTextFromNormalizedValueRequest>(
             [](ComputeParameterTextFromNormalizedValueRequest& r) { r._normalizedValue = -1.0; })},
        {"ComputeParameterTextFromNormalizedValueRequest (0.5)",
         parameter<ComputeParameterTextFromNormalizedValueRequest>(
             [](ComputeParameterTextFromNormalizedValueRequest& r) { r._normalizedValue = 0.5; })},
        {"ComputeParameterNormalizedValueFromTextRequest",
         parameter<ComputeParameterNormalizedValueFromTextRequest>(
             [](ComputeParameterNormalizedValueFromTextRequest& r) { r._value = String("0.5"); })},
        {"CreatedContextMenuRequest",
         [](const Target& t) {
             // Sends a default-constructed, empty context menu info.
             return make<CreatedContextMenuRequest>(
                 t, [](CreatedContextMenuRequest& r) { r._contextMenuInfo = SmartPtr<ContextMenuInfo>(new ContextMenuInfo()); });
         }},
        {"SetAudioInputBusActiveStateRequest",
         [](const Target& t) {
             // Switches the first audio input bus (index 0) on.
             return make<SetAudioInputBusActiveStateRequest>(t, [](SetAudioInputBusActiveStateRequest& r) {
                 r._audioInputBusIndex = 0;
                 r._activeState = true;
             });
         }},
        {"ReadyToRestartProcessingRequest", [](const Target& t) { return make<ReadyToRestartProcessingRequest>(t); }},
        {"InvokeDebugActionPluginRequest",
         [](const Target& t) {
             return make<InvokeDebugActionPluginRequest>(t, [](InvokeDebugActionPluginRequest& r) {
                 r._debugActionName = String("simulate-parameter-values-changed");
             });
         }},
        {"RestorePluginUndoStateRequest", value<RestorePluginUndoStateRequest>(1)},
        {"SetUndoNameRequest", value<SetUndoNameRequest>(String("Gain change"))},
        {"SetCanUndoRequest", value<SetCanUndoRequest>(true)},
        {"SetRedoNameRequest", value<SetRedoNameRequest>(String("Gain change"))},
        {"SetCanRedoRequest", value<SetCanRedoRequest>(false)},
        {"BeginOrEndTouchParameterFromApplicationRequest (begin)",
         parameter<BeginOrEndTouchParameterFromApplicationRequest>(
             [](BeginOrEndTouchParameterFromApplicationRequest& r) { r._isBegin = true; })},
        {"ParameterAdjustedFromApplicationRequest",
         parameter<ParameterAdjustedFromApplicationRequest>([](ParameterAdjustedFromApplicationRequest& r) {
             // Sent between the begin and end touch requests, as a move from 0.5 to 0.75.
             r._newValue = 0.75;
             r._oldValue = 0.5;
         })},
        {"BeginOrEndTouchParameterFromApplicationRequest (end)",
         parameter<BeginOrEndTouchParameterFromApplicationRequest>(
             [](BeginOrEndTouchParameterFromApplicationRequest& r) { r._isBegin = false; })},
        {"ParameterIsModulatedRequest",
         parameter<ParameterIsModulatedRequest>([](ParameterIsModulatedRequest& r) { r._value = 0.25; })},
        {"ParameterIsNoLongerModulatedRequest", parameter<ParameterIsNoLongerModulatedRequest>()},
        {"SetPluginProjectLocationRequest",
         [](const Target& t) {
             return make<SetPluginProjectLocationRequest>(t, [](SetPluginProjectLocationRequest& r) {
                 // One location element for the track, whose red, green and blue bytes 0x33, 0x66
                 // and 0xCC are the parts of the channel color 0x3366CC sent earlier.
                 ProjectLocationElement track;
                 track.id = String("track-1");
                 track.name = String("Bass");
                 track.index = 0;
                 track.kind = 1;
                 track.hasColor = true;
                 track.alpha = 255;
                 track.red = 0x33;
                 track.green = 0x66;
                 track.blue = 0xCC;
                 r._elements.push_back(track);
             });
         }},
        {"MiniCurveDisplayFetchDataRequest", [](const Target& t) { return make<MiniCurveDisplayFetchDataRequest>(t); }},
        {"MiniCurveDisplayIsObservedRequest", value<MiniCurveDisplayIsObservedRequest>(true)},
    };
}

// Each format case gets a new fixture, hence its own temporary folder and its own engine and host
// process.
class EngineInstanceRequests : public testing::TestWithParam<FormatCase>
{
protected:
    // Creates an instance (no audio thread) and answers one of its parameter ids.
    int32_t create(int32_t instanceId)
    {
        // The creation is built by clapCreation for every format; the case's api then decides
        // which format the host loads.
        const FormatCase& format = GetParam();
        SmartPtr<CreatePluginInstanceRequest> creation =
            TestEngine::clapCreation(instanceId, format.path.c_str(), format.pluginId.c_str());
        creation->_pluginApi = format.api;
        creation->_audioThreadIndex = -1;
        const TestEngine::Response created = engine.waitForReply(engine.send(creation));
        // A failed creation is recorded, not fatal, so the check below still runs and returns 0 as
        // the parameter id.
        EXPECT_TRUE(created.ok) << created.error.toUtf8() << "\n" << engine.log();
        auto* reply = dynamic_cast<CreatePluginInstanceReply*>(created.reply.get());
        // Any missing link (no reply of this type, no state, no parameters, no info on the first)
        // leaves no parameter to target and is reported as a failure.
        if (reply == nullptr || !reply->_instanceState || reply->_instanceState->parameterStates.empty() ||
            !reply->_instanceState->parameterStates[0]->info) {
            ADD_FAILURE() << "no parameter in the creation reply";
            return 0;
        }
        // Answers the id of the parameter listed first.
        return reply->_instanceState->parameterStates[0]->info->id;
    }

    // Sends the request; one that awaits a reply must get one. Then the host must answer a ping.
    // Answers the reply's error text (empty for a successful reply or none).
    std::string sendAndPing(const std::string& name, const SmartPtr<PluginInstanceRequest>& request)
    {
        std::string error;
        try {
            // send answers the id that waitForReply needs to match the reply to this request.
            const int32_t asyncId = engine.send(SmartPtr<PluginHostRequest>(request.get()));
            // Requests that await no reply are checked only through the ping that follows.
            if (request->awaitsReply()) {
                const TestEngine::Response reply = engine.waitForReply(asyncId);
                // A refusal is not a failure here: the caller collects the error text and decides
                // which ones matter.
                if (!reply.ok)
                    error = reply.error.toUtf8();
            }
            // The ping proves the host still serves requests after this one, whether it was
            // answered or refused.
            EXPECT_TRUE(engine.waitForReply(engine.send(new PingRequest())).ok) << name;
        } catch (const base::core::Exception& failure) {
            ADD_FAILURE() << name << " ended the host: " << failure.getMessage().toUtf8() << "\n" << engine.log();
            // Rethrown so the test stops sending; the test's handler only returns, because the
            // failure was already reported here.
            throw;
        }
        return error;
    }

    // Holds the preset file the save writes and the load reads.
    zelvor_test::TemporaryFolder folder;
    TestEngine engine;
};

}  // namespace

TEST_P(EngineInstanceRequests, EveryInstanceRequestIsAnsweredAndTheHostLivesOn)
{
    const FormatCase& format = GetParam();
    engine.start();
    ASSERT_TRUE(engine.connect()) << engine.log();
    // Members are initialised in declaration order, so the instance is created before the target
    // is complete; its paramId is the first parameter of that instance.
    const Target target{kInstanceId, create(kInstanceId), folder / ("preset." + format.presetExtension)};
    // Stops before any request is sent when the creation or its parameter lookup failed.
    ASSERT_FALSE(testing::Test::HasFailure());

    std::vector<std::string> errors;
    try {
        // Each request is built fresh from the table for this target; every non-empty error is
        // kept as "name: text".
        for (const auto& [name, maker] : instanceRequests()) {
            const std::string error = sendAndPing(name, maker(target));
            if (!error.empty())
                errors.push_back(name + ": " + error);
        }
        // The two that remove an instance: the unload answers, the destruction of a second
        // instance is followed by a ping.
        EXPECT_EQ("", sendAndPing("UnloadPluginRequest", make<UnloadPluginRequest>(target)));
        // A second instance is created after the unload so that the destruction has a live
        // instance to remove; its preset path is unused.
        const Target second{kInstanceId + 1, create(kInstanceId + 1), target.presetPath};
        // Only the ping matters here; the destruction's own error text is not checked.
        sendAndPing("DestroyPluginInstanceRequest", make<DestroyPluginInstanceRequest>(second));
    } catch (const base::core::Exception&) {
        // Also reached when the second creation or the destruction ends the host.
        return;  // reported where it happened
    }
    // The saved preset loads back in every format.
    for (const std::string& error : errors)
        EXPECT_TRUE(error.rfind("SavePresetRequest", 0) != 0 && error.rfind("LoadPresetRequest", 0) != 0) << error;
    // api 0 is the VST 2 case in the instantiation below.
    if (format.api == 0) {
        // VST 2 has no conversion between a value and a text other than the current one.
        const std::vector<std::string> expected{
            "ComputeParameterTextFromNormalizedValueRequest (0.5): Could not run "
            "ComputeParameterTextFromNormalizedValueRequest: VST 2 does not support converting a normalized value "
            "to parameter text",
            "ComputeParameterNormalizedValueFromTextRequest: Could not parse normalized value from text: VST 2 does "
            "not support converting parameter text to a normalized value",
        };
        // Each expected text must appear exactly, i.e. the table name, ": " and the host's
        // complete error text; other refusals in errors are not checked.
        for (const std::string& text : expected)
            EXPECT_NE(std::find(errors.begin(), errors.end(), text), errors.end()) << text;
    }

    // The host must end by itself with exit code 0 after the shutdown request.
    engine.send(SmartPtr<PluginHostRequest>(new ShutdownRequest()));
    EXPECT_EQ(0, engine.waitForExit()) << engine.log();
}

// One test per format, named by its name field: CLAP uses api 2, VST 3 api 1 and VST 2 api 0 with
// an empty plug-in id.
INSTANTIATE_TEST_SUITE_P(
    EachFormat, EngineInstanceRequests,
    testing::Values(FormatCase{"Clap", 2, ZELVOR_TEST_CLAP_PLUGIN_PATH, zelvor::testplugin::kEditorId, "clap-preset"},
                    FormatCase{"Vst3", 1, ZELVOR_TEST_VST3_PLUGIN_PATH, vst3_test_plugin::kEditorId, "vstpreset"},
                    FormatCase{"Vst2", 0, ZELVOR_TEST_VST2_PLUGIN_PATH, "", "fxb"}),
    [](const testing::TestParamInfo<FormatCase>& info) { return info.param.name; });
