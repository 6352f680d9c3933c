// Text forms of requests, replies and notifications as the host's trace logs print them.

#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <functional>
#include <limits>
#include <string>

#include "protocol/AllNotifications.h"
#include "protocol/AllRequests.h"
#include "support/WireBytes.h"

using base::core::SmartPtr;
using base::core::String;

namespace {

// One row of the table: a label that also becomes the test's name, a factory for the message, and
// the exact text toString must give.
struct TextCase {
    const char* what;
    // Returning the Object base lets requests, replies and notifications share one table. Calling
    // the factory builds a new message for each run, so no case sees another's fields.
    std::function<SmartPtr<base::core::Object>()> make;
    const char* expected;
};

// Wraps a field-setting lambda into a factory: each call creates a T, lets fill set the fields
// under test, and hands it back upcast.
template <class T, class Fill>
std::function<SmartPtr<base::core::Object>()> make(Fill fill)
{
    // fill is captured by value, so the factory stays usable after make returns and the table can
    // be built statically.
    return [fill]() {
        SmartPtr<T> message(new T());
        fill(*message);
        return SmartPtr<base::core::Object>(message);
    };
}

// A factory that sets no field, for cases that check the text of a message's defaults.
template <class T>
std::function<SmartPtr<base::core::Object>()> fresh()
{
    return make<T>([](T&) {});
}

// A request with no fields, used as the _request of replies to show the " to request ..." tail
// that a reply adds once it has a request.
SmartPtr<PluginHostRequest> ping()
{
    return SmartPtr<PluginHostRequest>(new PingRequest());
}

// The expected texts follow fixed rules. An int field prints its decimal value and then its
// two's-complement bits as 0x with eight hex digits. An int64 field uses sixteen digits. Some ids
// and counts print as unsigned. Doubles use %g with .0 added when no point is shown. Strings are
// quoted, and bools print as true or false. Fields left out of a type's text stay out whatever
// they are set to.
const TextCase kCases[] = {
    {"instance request", make<ShowGUIRequest>([](auto& r) { r._pluginInstanceId = 3; }),
     "ShowGUIRequest(pluginInstanceId: 3 0x00000003)"},
    {"instance request before its fields are set", fresh<ShowGUIRequest>(),
     "ShowGUIRequest(pluginInstanceId: -7 0xFFFFFFF9)"},
    {"request without fields", fresh<PingRequest>(), "PingRequest()"},
    {"void reply not yet queued", fresh<PluginHostVoidReply>(), "PluginHostVoidReply()"},
    {"void reply to its request",
     make<PluginHostVoidReply>([](auto& r) { r._request = ping(); }),
     "PluginHostVoidReply() to request PingRequest()"},
    {"error reply keeps its designed type name",
     make<PluginHostErrorReply>([](auto& r) {
         r._errorMessage = "x";
         // With a request attached, the reply's own text is followed by " to request " and the
         // request's text.
         r._request = ping();
     }),
     "PluginHostErroyReply(errorMessage: \"x\") to request PingRequest()"},
    {"String value request", make<SetChannelNameRequest>([](auto& r) {
         r._pluginInstanceId = 1;
         // String values print inside double quotes, exactly as set.
         r._value = "Bass";
     }),
     "SetChannelNameRequest(pluginInstanceId: 1 0x00000001, value: \"Bass\")"},
    {"bool value request", make<SetCanUndoRequest>([](auto& r) {
         r._pluginInstanceId = 2;
         // Bools print as the words true and false.
         r._value = true;
     }),
     "SetCanUndoRequest(pluginInstanceId: 2 0x00000002, value: true)"},
    {"int value request", make<SetChannelColorRequest>([](auto& r) {
         r._pluginInstanceId = 2;
         // 0xFF8000 prints as 16744448 0x00FF8000: decimal first, then the hex padded to eight
         // digits.
         r._value = 0xFF8000;
     }),
     "SetChannelColorRequest(pluginInstanceId: 2 0x00000002, value: 16744448 0x00FF8000)"},
    {"create request prints a subset, the state id unsigned",
     make<CreatePluginInstanceRequest>([](auto& r) {
         r._pluginLocation = "/p.clap";
         r._pluginId = "id";
         // undoStateId prints as unsigned, so -1 comes out as 4294967295 0xFFFFFFFF rather than
         // -1.
         r._undoStateId = -1;
         r._isUndoStateMoreRecentThanSavedState = true;
         // The sample rate is set but appears nowhere in the expected text: only some fields of
         // this request are printed, while unset strings such as presetName still print as "".
         r._sampleRate = 44100;
     }),
     "CreatePluginInstanceRequest(pluginLocation: \"/p.clap\", presetName: \"\", pluginId: \"id\", "
     "undoHistoryFilePath: \"\", undoStateId: 4294967295 0xFFFFFFFF, "
     "isUndoStateMoreRecentThanSavedState: true)"},
    {"create reply prints the editor flag before the latency",
     make<CreatePluginInstanceReply>([](auto& r) {
         r._instanceId = 5;
         r._hasGUI = true;
         // The expected text puts hasGUI between the id and the latency.
         r._pluginLatency = 64;
     }),
     "CreatePluginInstanceReply(instanceId: 5 0x00000005, hasGUI: true, "
     "pluginLatency: 64 0x00000040)"},
    {"open request prints position and size even when unknown",
     make<OpenGUIRequest>([](auto& r) {
         r._pluginInstanceId = 1;
         r._parentWindowHandle = 0x2A;
         r._windowTitle = "EQ";
         r._displayScalingFactor = 1;
         r._displayWidth = 1920;
         // Position and size are never set. x and y print as 0, width and height as -1 0xFFFFFFFF,
         // and both known flags as false. displayScalingFactor 1 prints as 1.0.
         r._displayHeight = 1080;
     }),
     "OpenGUIRequest(pluginInstanceId: 1 0x00000001, parentWindowHandle: 42 0x000000000000002A, "
     "windowTitle: \"EQ\", isWindowPositionKnown: false, x: 0 0x00000000, y: 0 0x00000000, "
     "isWindowSizeKnown: false, width: -1 0xFFFFFFFF, height: -1 0xFFFFFFFF, "
     "displayScalingFactor: 1.0, displayX: 0 0x00000000, displayY: 0 0x00000000, "
     "displayWidth: 1920 0x00000780, displayHeight: 1080 0x00000438)"},
    {"mapping indication prints red, green, blue and the id unsigned",
     make<SetParameterMappingIndicationRequest>([](auto& r) {
         r._pluginInstanceId = 1;
         // paramId prints as unsigned here: -1 becomes 4294967295 0xFFFFFFFF.
         r._paramId = -1;
         r._isMapped = true;
         r._red = 255;
         r._green = 128;
         r._blue = 0;
         // The unset description still prints, as an empty quoted string.
         r._label = "CC";
     }),
     "SetParameterMappingIndicationRequest(pluginInstanceId: 1 0x00000001, "
     "paramId: 4294967295 0xFFFFFFFF, isMapped: true, red: 255 0x000000FF, "
     "green: 128 0x00000080, blue: 0 0x00000000, label: \"CC\", description: \"\")"},
    {"doubles print in %g form with .0 added",
     make<ParameterAdjustedFromApplicationRequest>([](auto& r) {
         r._pluginInstanceId = 1;
         r._paramId = 2;
         r._newValue = 1.25;
         // %g renders 1.25 with its point and leaves it alone. 1e6 becomes 1e+06, which has no
         // point, so .0 is appended, giving 1e+06.0.
         r._oldValue = 1e6;
     }),
     "ParameterAdjustedFromApplicationRequest(pluginInstanceId: 1 0x00000001, "
     "paramId: 2 0x00000002, newValue: 1.25, oldValue: 1e+06.0)"},
    {"keyboard note input prints no field whatever its value",
     make<SetIsComputerKeyboardNoteInputEnabledRequest>([](auto& r) { r._isEnabled = true; }),
     "SetIsComputerKeyboardNoteInputEnabledRequest()"},
    {"context menu answer prints only the instance",
     make<CreatedContextMenuRequest>([](auto& r) { r._pluginInstanceId = 4; }),
     "CreatedContextMenuRequest(pluginInstanceId: 4 0x00000004)"},
    {"compute reply", make<ComputeParameterTextFromNormalizedValueReply>([](auto& r) {
         r._instanceId = 1;
         r._pluginParamIndex = 2;
         r._paramIndex = 3;
         r._paramId = -4;
         // -4 as unsigned is 4294967296 - 4 = 4294967292, with the bits 0xFFFFFFFC.
         r._text = "-6 dB";
     }),
     "ComputeParameterTextFromNormalizedValueReply(instanceId: 1 0x00000001, "
     "pluginParamIndex: 2 0x00000002, paramIndex: 3 0x00000003, "
     "paramId: 4294967292 0xFFFFFFFC, text: \"-6 dB\")"},
    {"preset reply prints the path only",
     make<LoadPresetReply>([](auto& r) {
         r._instanceId = 3;
         // The instance id is set but only the preset path is printed.
         r._presetPath = "a.fxp";
     }),
     "LoadPresetReply(presetPath: \"a.fxp\")"},
    {"notification with int and bool fields",
     make<ClearParameterReferencesNotification>([](auto& n) {
         n._parameterIndex = 3;
         // The unset clearAutomations still prints, as false.
         n._clearModulations = true;
     }),
     "ClearParameterReferencesNotification(parameterIndex: 3 0x00000003, "
     "clearModulations: true, clearAutomations: false)"},
    {"instance id is never printed",
     make<PluginRealtimeAppliedNotification>([](auto& n) { n._pluginInstanceId = 9; }),
     "PluginRealtimeAppliedNotification()"},
    {"snapshot notification prints no field", fresh<UpdateAllParametersNotification>(),
     "UpdateAllParametersNotification()"},
    {"name records print no field",
     make<UpdateParametersNameOrDefaultValueNotification>(
         [](auto& n) { n._parameters.push_back({1, "A", "B", 0.5}); }),
     "UpdateParametersNameOrDefaultValueNotification()"},
    {"hovered parameter", make<ParameterHoveredNotification>([](auto& n) { n._parameterIndex = 5; }),
     "ParameterHoveredNotification(parameterIndex: \"5\")"},
    {"nothing hovered", fresh<ParameterHoveredNotification>(),
     "ParameterHoveredNotification(parameterIndex: \"(no value)\")"},
    {"value, double and int64 fields",
     make<UpdateParameterNotification>([](auto& n) {
         n._parameterIndex = 2;
         n._parameterValue = 1;
         // time is 64 bits wide: -1 prints as -1 with sixteen F digits.
         n._time = -1;
     }),
     "UpdateParameterNotification(parameterIndex: 2 0x00000002, parameterValue: 1.0, "
     "time: -1 0xFFFFFFFFFFFFFFFF)"},
    {"float widened to double", make<UpdateNotAutomatableParameterValueNotification>([](auto& n) {
         n._pluginParameterIndex = 1;
         // The float is widened to double before printing; 0.25 is exact in both, so it prints as
         // 0.25.
         n._normalizedValue = 0.25f;
     }),
     "UpdateNotAutomatableParameterValueNotification(pluginParameterIndex: 1 0x00000001, "
     "normalizedValue: 0.25)"},
    {"host parameter id prints unsigned",
     make<BeginOrEndEditHostParameterNotification>([](auto& n) {
         // -1 again prints unsigned, as 4294967295 0xFFFFFFFF. The 64-bit time 16 gives
         // 0x0000000000000010.
         n._hostParameterId = -1;
         n._isBegin = true;
         n._time = 16;
     }),
     "BeginOrEndEditHostParameterNotification(hostParameterId: 4294967295 0xFFFFFFFF, "
     "isBegin: true, time: 16 0x0000000000000010)"},
    {"transport action keeps its cast label",
     make<TransportActionRequest>([](auto& n) { n._action = 6; }),
     "TransportActionRequest((int)_action: 6 0x00000006)"},
    {"voice counts print unsigned", make<PluginVoiceInfoNotification>([](auto& n) {
         n._voiceCount = 4;
         n._voiceCapacity = 0xFFFFFFFFu;
         // The largest 32-bit value goes in unsigned and prints back as 4294967295 0xFFFFFFFF.
         n._supportsOverlappingNotes = true;
     }),
     "PluginVoiceInfoNotification(voiceCount: 4 0x00000004, voiceCapacity: 4294967295 0xFFFFFFFF, "
     "supportsOverlappingNotes: true)"},
    {"misbehaviour reason", make<PluginMisbehavingNotification>([](auto& n) { n._reason = "late"; }),
     "PluginMisbehavingNotification(reason: \"late\")"},
    {"suggested page", make<SuggestRemoteControlsPageNotification>([](auto& n) { n._pagesId = 7; }),
     "SuggestRemoteControlsPageNotification(pagesId: 7 0x00000007)"},
    {"capability bool is not printed",
     make<HasMiniCurveDisplayNotification>([](auto& n) { n._hasDisplay = true; }),
     "HasMiniCurveDisplayNotification()"},
    {"bool value notification",
     make<SetWantsUndoContextUpdatesNotification>([](auto& n) { n._value = true; }),
     "SetWantsUndoContextUpdatesNotification(value: true)"},
    {"undo change ids print unsigned", make<PluginMadeUndoableChangeNotification>([](auto& n) {
         n._changeName = "Change Gain";
         n._changeId = -2;
         // changeId -2 prints as 4294967294 0xFFFFFFFE; fromChangeId 0 prints as 0 0x00000000.
         n._fromChangeId = 0;
     }),
     "PluginMadeUndoableChangeNotification(changeName: \"Change Gain\", "
     "changeId: 4294967294 0xFFFFFFFE, fromChangeId: 0 0x00000000)"},
    {"channel access flags", make<SetChannelAccessFlagsNotification>([](auto& n) { n._value = 3; }),
     "SetChannelAccessFlagsNotification(value: 3 0x00000003)"},
    {"host request with one bool", make<SetRealtimeRequest>([](auto& r) { r._isRealtime = true; }),
     "SetRealtimeRequest(isRealtime: true)"},
    {"host request without fields", fresh<ActivateAppGUIRequest>(), "ActivateAppGUIRequest()"},
    {"debug action", make<InvokeDebugActionPluginRequest>([](auto& r) {
         r._pluginInstanceId = 1;
         r._debugActionName = "Crash";
     }),
     "InvokeDebugActionPluginRequest(pluginInstanceId: 1 0x00000001, debugActionName: \"Crash\")"},
    {"hardware mapping", make<UpdateHardwareChannelMappingRequest>([](auto& r) {
         r._pluginInstanceId = 1;
         r._inputLeft = 3;
         // This field is not printed as unsigned: -1 stays -1 in decimal, while its hex is still
         // the two's-complement 0xFFFFFFFF.
         r._inputRight = -1;
     }),
     "UpdateHardwareChannelMappingRequest(pluginInstanceId: 1 0x00000001, "
     "inputLeft: 3 0x00000003, inputRight: -1 0xFFFFFFFF)"},
    {"automation indication prints red, green, blue",
     make<SetParameterAutomationIndicationRequest>([](auto& r) {
         r._pluginInstanceId = 1;
         r._paramId = 2;
         r._automationState = 3;
         r._red = 0x11;
         r._green = 0x22;
         // 0x11, 0x22 and 0x33 print as 17, 34 and 51 beside their padded hex.
         r._blue = 0x33;
     }),
     "SetParameterAutomationIndicationRequest(pluginInstanceId: 1 0x00000001, "
     "paramId: 2 0x00000002, automationState: 3 0x00000003, red: 17 0x00000011, "
     "green: 34 0x00000022, blue: 51 0x00000033)"},
    {"text for the current value",
     make<ComputeParameterTextFromNormalizedValueRequest>([](auto& r) {
         r._pluginInstanceId = 1;
         r._paramId = 2;
         r._normalizedValue = -1;
         // normalizedValue -1 prints as -1.0, and the async request id is left out of the text.
         r._asyncRequestId = 5;
     }),
     "ComputeParameterTextFromNormalizedValueRequest(pluginInstanceId: 1 0x00000001, "
     "paramId: 2 0x00000002, normalizedValue: -1.0)"},
    {"value from text", make<ComputeParameterNormalizedValueFromTextRequest>([](auto& r) {
         r._pluginInstanceId = 1;
         r._paramId = 2;
         // The value of this request is text, so it prints quoted rather than as a number.
         r._value = "-6 dB";
     }),
     "ComputeParameterNormalizedValueFromTextRequest(pluginInstanceId: 1 0x00000001, "
     "paramId: 2 0x00000002, value: \"-6 dB\")"},
    {"modulated value", make<ParameterIsModulatedRequest>([](auto& r) {
         r._pluginInstanceId = 1;
         r._paramId = 2;
         r._value = 0.5;
     }),
     "ParameterIsModulatedRequest(pluginInstanceId: 1 0x00000001, paramId: 2 0x00000002, "
     "value: 0.5)"},
    {"parameter request without further fields",
     make<ParameterIsNoLongerModulatedRequest>([](auto& r) {
         r._pluginInstanceId = 1;
         r._paramId = 2;
     }),
     "ParameterIsNoLongerModulatedRequest(pluginInstanceId: 1 0x00000001, paramId: 2 0x00000002)"},
    {"touch from the application",
     make<BeginOrEndTouchParameterFromApplicationRequest>([](auto& r) {
         r._pluginInstanceId = 1;
         r._paramId = 2;
         r._isBegin = true;
     }),
     "BeginOrEndTouchParameterFromApplicationRequest(pluginInstanceId: 1 0x00000001, "
     "paramId: 2 0x00000002, isBegin: true)"},
    {"preset save", make<SavePresetRequest>([](auto& r) {
         r._pluginInstanceId = 1;
         r._presetPath = "p";
     }),
     "SavePresetRequest(pluginInstanceId: 1 0x00000001, presetPath: \"p\")"},
    {"program", make<SetCurrentProgramRequest>([](auto& r) {
         r._pluginInstanceId = 1;
         r._programIndex = 4;
     }),
     "SetCurrentProgramRequest(pluginInstanceId: 1 0x00000001, programIndex: 4 0x00000004)"},
    {"input bus", make<SetAudioInputBusActiveStateRequest>([](auto& r) {
         r._pluginInstanceId = 1;
         r._audioInputBusIndex = 2;
         r._activeState = true;
     }),
     "SetAudioInputBusActiveStateRequest(pluginInstanceId: 1 0x00000001, "
     "audioInputBusIndex: 2 0x00000002, activeState: true)"},
    {"restart acknowledgement", make<ReadyToRestartProcessingRequest>([](auto& r) {
         r._pluginInstanceId = 1;
     }),
     "ReadyToRestartProcessingRequest(pluginInstanceId: 1 0x00000001)"},
    {"undo restore prints its state id, not its async id",
     make<RestorePluginUndoStateRequest>([](auto& r) {
         r._pluginInstanceId = 1;
         r._value = 7;
         // value prints as 7 0x00000007, and asyncRequestId 3 does not appear.
         r._asyncRequestId = 3;
     }),
     "RestorePluginUndoStateRequest(pluginInstanceId: 1 0x00000001, value: 7 0x00000007)"},
    {"project location prints only the instance",
     make<SetPluginProjectLocationRequest>([](auto& r) {
         r._pluginInstanceId = 1;
         // The two location elements are not printed; only the instance id shows.
         r._elements.resize(2);
     }),
     "SetPluginProjectLocationRequest(pluginInstanceId: 1 0x00000001)"},
    {"mini curve observed", make<MiniCurveDisplayIsObservedRequest>([](auto& r) {
         // value is never set and prints as false.
         r._pluginInstanceId = 1;
     }),
     "MiniCurveDisplayIsObservedRequest(pluginInstanceId: 1 0x00000001, value: false)"},
    {"unload reply", make<PluginUnloadedReply>([](auto& r) { r._instanceId = 4; }),
     "PluginUnloadedReply(instanceId: 4 0x00000004)"},
    {"restart reply prints no field", make<ReadyToRestartProcessingReply>([](auto& r) {
         // realtimeChanged is set but the reply still prints no field.
         r._realtimeChanged = true;
     }),
     "ReadyToRestartProcessingReply()"},
    {"realtime reply to its request", make<SetRealtimeReply>([](auto& r) {
         // The tail prints the attached request's current text, here its default isRealtime false.
         r._request = SmartPtr<PluginHostRequest>(new SetRealtimeRequest());
     }),
     "SetRealtimeReply() to request SetRealtimeRequest(isRealtime: false)"},
    {"value reply", make<ComputeParameterNormalizedValueFromTextReply>([](auto& r) {
         r._instanceId = 1;
         r._pluginParamIndex = 2;
         r._paramIndex = 3;
         r._paramId = 4;
         r._normalizedValue = 0.75;
     }),
     "ComputeParameterNormalizedValueFromTextReply(instanceId: 1 0x00000001, "
     "pluginParamIndex: 2 0x00000002, paramIndex: 3 0x00000003, paramId: 4 0x00000004, "
     "normalizedValue: 0.75)"},
    {"window moved", make<PluginWindowMovedNotification>([](auto& n) {
         // -5 in 32 bits is 0xFFFFFFFB.
         n._x = -5;
         n._y = 10;
     }),
     "PluginWindowMovedNotification(x: -5 0xFFFFFFFB, y: 10 0x0000000A)"},
    {"window sized", make<PluginWindowSizedNotification>([](auto& n) {
         n._width = 800;
         // The unset wasResizedByUser prints as false.
         n._height = 600;
     }),
     "PluginWindowSizedNotification(width: 800 0x00000320, height: 600 0x00000258, "
     "wasResizedByUser: false)"},
    {"restart request", make<RequestRestartProcessingNotification>([](auto& n) {
         n._skipFades = true;
     }),
     "RequestRestartProcessingNotification(skipFades: true)"},
    {"caps lock", make<CapsLockStateChangedNotification>([](auto& n) { n._isOn = true; }),
     "CapsLockStateChangedNotification(isOn: true)"},
    {"host parameter update", make<UpdateHostParameterNotification>([](auto& n) {
         n._hostParameterId = 3;
         n._parameterValue = 0.5;
         n._time = 2;
     }),
     "UpdateHostParameterNotification(hostParameterId: 3 0x00000003, parameterValue: 0.5, "
     "time: 2 0x0000000000000002)"},
    {"value from the plug-in's undo",
     make<UpdateParameterValueDueToUndoOrRedoNotification>([](auto& n) {
         // The unset value prints as 0.0: %g gives 0, and .0 is added.
         n._parameterIndex = 1;
     }),
     "UpdateParameterValueDueToUndoOrRedoNotification(parameterIndex: 1 0x00000001, value: 0.0)"},
    {"menu action", make<InvokeParameterMenuItemActionNotification>([](auto& n) {
         n._parameterIndex = 2;
         n._actionId = 7;
     }),
     "InvokeParameterMenuItemActionNotification(parameterIndex: 2 0x00000002, "
     "actionId: 7 0x00000007)"},
    {"menu position", make<ShowParameterContextMenuNotification>([](auto& n) {
         n._parameterIndex = 2;
         n._screenX = 100;
         // screenY -20 gives 0xFFFFFFEC.
         n._screenY = -20;
     }),
     "ShowParameterContextMenuNotification(parameterIndex: 2 0x00000002, "
     "screenX: 100 0x00000064, screenY: -20 0xFFFFFFEC)"},
    {"edit gesture", make<BeginOrEndEditParameterNotification>([](auto& n) {
         n._parameterIndex = 2;
         // isBegin is never set and prints as false, between the index and the time.
         n._time = 5;
     }),
     "BeginOrEndEditParameterNotification(parameterIndex: 2 0x00000002, isBegin: false, "
     "time: 5 0x0000000000000005)"},
    {"context menu wanted", make<CreateParameterContextMenuNotification>([](auto& n) {
         n._parameterIndex = 2;
     }),
     "CreateParameterContextMenuNotification(parameterIndex: 2 0x00000002)"},
    {"renamed buses print no field", make<BusNamesChangedNotification>([](auto& n) {
         // The renamed bus list is filled, yet the notification prints no field.
         n._inputBuses.push_back(new RenamedBus(0, "In"));
     }),
     "BusNamesChangedNotification()"},
    {"key names print no field", make<DefineKeyNamesNotification>([](auto& n) {
         n._hasNames = true;
         // Key names are set, yet nothing of them is printed.
         n._keyNames[0][60] = "C3";
     }),
     "DefineKeyNamesNotification()"},
    {"remote controls print no field", make<DefineRemoteControlsNotification>([](auto& n) {
         n._pages.push_back({1, "Main", "", {1, 2}});
     }),
     "DefineRemoteControlsNotification()"},
    {"curves print no field", make<MiniCurveDisplayDataNotification>([](auto& n) {
         n._curves.push_back({0, {1, 2}});
     }),
     "MiniCurveDisplayDataNotification()"},
    {"metering flag is not printed",
     make<HasGainAdjustmentMeteringNotification>([](auto& n) { n._hasMetering = true; }),
     "HasGainAdjustmentMeteringNotification()"},
    {"dynamic flag is not printed",
     make<MiniCurveDisplayIsDynamicNotification>([](auto& n) { n._isDynamic = true; }),
     "MiniCurveDisplayIsDynamicNotification()"},
    {"project location wish is not printed",
     make<SetWantsPluginProjectLocationNotification>([](auto& n) { n._wantsLocation = true; }),
     "SetWantsPluginProjectLocationNotification()"},
    {"mixer selection keeps its designed name", fresh<SelectMixerChannerNotification>(),
     "SelectMixerChannerNotification()"},
    {"process request is a notification without fields", fresh<PluginProcessRequest>(),
     "PluginProcessRequest()"},
};

// An empty fixture: each entry of kCases is handed to the test through GetParam().
class MessageTextTest : public testing::TestWithParam<TextCase>
{
};

}  // namespace

TEST_P(MessageTextTest, PrintsTheDesignedText)
{
    // A new message is built, and its String text is converted to UTF-8 so it can be compared with
    // the expected literal.
    EXPECT_EQ(GetParam().expected, wire_test::utf8(GetParam().make()->toString()));
}

// "void reply to its request" names the case VoidReplyToItsRequest.
INSTANTIATE_TEST_SUITE_P(Messages, MessageTextTest, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<TextCase>& info) {
                             // Builds the test name from the label by dropping every character
                             // that is not a letter or digit and upper-casing the first kept one
                             // after each drop. For example, "doubles print in %g form with .0
                             // added" becomes DoublesPrintInGFormWith0Added.
                             std::string name;
                             bool wordStart = true;
                             for (const char* p = info.param.what; *p; ++p) {
                                 // The byte is widened through unsigned char because isalnum and
                                 // toupper take only unsigned char values or EOF.
                                 const unsigned char c = static_cast<unsigned char>(*p);
                                 if (!std::isalnum(c)) {
                                     wordStart = true;
                                     continue;
                                 }
                                 name += wordStart ? static_cast<char>(std::toupper(c)) : static_cast<char>(c);
                                 wordStart = false;
                             }
                             // Two labels that reduce to the same name would clash when gtest
                             // registers the tests, so labels must stay distinct after this
                             // reduction.
                             return name;
                         });

// A reply prints its request's text as the request prints itself now, not as it was when the
// reply was made.
TEST(MessageText, ReplyTailFollowsItsRequest)
{
    SmartPtr<ShowGUIRequest> request(new ShowGUIRequest());
    PluginHostVoidReply reply;
    // The reply holds a pointer to the same request, not its text at this moment.
    reply._request = request;
    // Set after the reply took the request, yet the expected tail shows 8 rather than the default
    // -7 that a text taken at attachment would show.
    request->_pluginInstanceId = 8;
    EXPECT_EQ("PluginHostVoidReply() to request ShowGUIRequest(pluginInstanceId: 8 0x00000008)",
              wire_test::utf8(reply.toString()));
}
