/*
 * Each fill overload writes fixed sample values into one message class, and sampleMenu and
 * sampleState build the nested objects that some messages carry. A derived class's fill reaches
 * its bases through the static_cast calls, so every inherited field gets a sample too. kNonAscii
 * is shared by string fields on both the request and the notification side.
 */
#pragma once

// Fills messages of every class with values that differ from their initial ones, for the
// table-driven round trips. Overload resolution picks the most derived `fill` for a class, so
// each class that adds fields has its own overload and calls the one of its base first. Values
// are chosen to catch swapped fields (distinct per field), sign and width slips (negative
// numbers, top bits set) and the UTF-16 String form (non-ASCII text).

#include "protocol/AllNotifications.h"
#include "protocol/AllRequests.h"

namespace wire_test {

// Mixes ASCII, a Latin-1 letter and a character above U+FFFF, which UTF-16 stores as a surrogate
// pair, so both one-unit and two-unit characters are exercised.
inline const base::core::String kNonAscii(u"Bass \u00e9\U0001F600");

// ---- requests

inline void fill(PluginHostRequest&) {}

inline void fill(PluginInstanceRequest& r)
{
    // Four distinct bytes, so a byte-order slip or a one-byte shift yields a different id.
    r._pluginInstanceId = 0x01020304;
}

inline void fill(SetPluginStringValueRequest& r)
{
    fill(static_cast<PluginInstanceRequest&>(r));
    r._value = kNonAscii;
}

inline void fill(SetPluginBoolValueRequest& r)
{
    fill(static_cast<PluginInstanceRequest&>(r));
    r._value = true;
}

inline void fill(SetPluginIntValueRequest& r)
{
    fill(static_cast<PluginInstanceRequest&>(r));
    r._value = -123456;
}

inline void fill(PluginParameterRequest& r)
{
    fill(static_cast<PluginInstanceRequest&>(r));
    r._paramId = -2;
}

// Sets _pluginInstanceId itself instead of calling the per-instance base fill, with a value
// distinct from that base's.
inline void fill(CreatePluginInstanceRequest& r)
{
    r._pluginInstanceId = 41;
    r._pluginApi = 2;
    r._pluginLocation = "/usr/lib/clap/zam.clap";
    r._pluginId = "com.example.eq";
    r._presetName = kNonAscii;
    r._undoHistoryFilePath = "/tmp/history";
    r._undoStateId = -3;
    r._isUndoStateMoreRecentThanSavedState = true;
    r._sampleRate = 48000;
    r._blockSize = 512;
    r._realtime = true;
    r._contextType = 8;
    r._contextName = "Track 1";
    r._contextDetail = "Insert 2";
    r._audioThreadIndex = 3;
}

inline void fill(OpenGUIRequest& r)
{
    fill(static_cast<PluginInstanceRequest&>(r));
    // All eight bytes differ and the upper half is nonzero, so a handle cut to 32 bits or
    // reordered fails the comparison.
    r._parentWindowHandle = 0x1122334455667788LL;
    r._windowTitle = kNonAscii;
    r._isWindowPositionKnown = true;
    r._x = -20;
    r._y = 30;
    r._isWindowSizeKnown = true;
    r._width = 640;
    r._height = 480;
    // 1.25 is exact in binary floating point, so equality after the round trip does not hinge on
    // rounding.
    r._displayScalingFactor = 1.25;
    r._displayX = -1920;
    r._displayY = 5;
    r._displayWidth = 1920;
    r._displayHeight = 1080;
}

inline void fill(UpdateHardwareChannelMappingRequest& r)
{
    fill(static_cast<PluginInstanceRequest&>(r));
    r._inputLeft = 4;
    // One positive and one negative channel, so a swap or a sign slip shows.
    r._inputRight = -5;
}

inline void fill(SetRealtimeRequest& r)
{
    // Only this flag is set, and no base fill is called.
    r._isRealtime = true;
}

inline void fill(SetParameterMappingIndicationRequest& r)
{
    fill(static_cast<PluginParameterRequest&>(r));
    r._isMapped = true;
    // Set in the order red, blue, green with three different values, so two channels swapped on
    // the wire are caught.
    r._red = 255;
    r._blue = 1;
    r._green = 128;
    r._label = "CC 7";
    r._description = kNonAscii;
}

inline void fill(SetParameterAutomationIndicationRequest& r)
{
    fill(static_cast<PluginParameterRequest&>(r));
    r._automationState = 4;
    r._red = 10;
    r._blue = 20;
    r._green = 30;
}

inline void fill(LoadPresetRequest& r)
{
    fill(static_cast<PluginInstanceRequest&>(r));
    r._presetPath = kNonAscii;
}

inline void fill(SavePresetRequest& r)
{
    fill(static_cast<PluginInstanceRequest&>(r));
    r._presetPath = "/presets/a.vstpreset";
}

inline void fill(SetCurrentProgramRequest& r)
{
    fill(static_cast<PluginInstanceRequest&>(r));
    r._programIndex = 17;
}

inline void fill(ComputeParameterTextFromNormalizedValueRequest& r)
{
    fill(static_cast<PluginParameterRequest&>(r));
    r._normalizedValue = -1;
}

inline void fill(ComputeParameterNormalizedValueFromTextRequest& r)
{
    fill(static_cast<PluginParameterRequest&>(r));
    r._value = "-6.0 dB";
}

// One item of each of four kinds in a fixed order, with true and false flags and a negative
// number, so a round trip must keep each item's class, position and fields.
inline base::core::SmartPtr<ContextMenuInfo> sampleMenu()
{
    base::core::SmartPtr<ContextMenuInfo> menu(new ContextMenuInfo());
    menu->items.push_back(new TitleContextMenuItemInfo(kNonAscii));
    menu->items.push_back(new SeparatorContextMenuItemInfo());
    menu->items.push_back(new ToggleContextMenuItemInfo("Learn", true, 9, true));
    menu->items.push_back(new ActionContextMenuItemInfo("Reset", false, -1));
    return menu;
}

inline void fill(CreatedContextMenuRequest& r)
{
    fill(static_cast<PluginInstanceRequest&>(r));
    r._contextMenuInfo = sampleMenu();
}

inline void fill(SetAudioInputBusActiveStateRequest& r)
{
    fill(static_cast<PluginInstanceRequest&>(r));
    r._audioInputBusIndex = 1;
    r._activeState = true;
}

inline void fill(InvokeDebugActionPluginRequest& r)
{
    fill(static_cast<PluginInstanceRequest&>(r));
    r._debugActionName = "simulate-hang";
}

inline void fill(SetIsComputerKeyboardNoteInputEnabledRequest& r)
{
    r._isEnabled = true;
}

inline void fill(BeginOrEndTouchParameterFromApplicationRequest& r)
{
    fill(static_cast<PluginParameterRequest&>(r));
    r._isBegin = true;
}

inline void fill(ParameterAdjustedFromApplicationRequest& r)
{
    fill(static_cast<PluginParameterRequest&>(r));
    r._newValue = 0.75;
    // -0.0 compares equal to 0.0 with ==, yet its sign bit is set, so only a bitwise check tells
    // it from positive zero.
    r._oldValue = -0.0;
}

inline void fill(ParameterIsModulatedRequest& r)
{
    fill(static_cast<PluginParameterRequest&>(r));
    r._value = 0.125;
}

inline void fill(SetPluginProjectLocationRequest& r)
{
    fill(static_cast<PluginInstanceRequest&>(r));
    // Two elements in a fixed order: the first has a negative index and a non-ASCII name, the
    // second has its colour set. The order of _elements must survive too.
    ProjectLocationElement project;
    project.id = "project";
    project.name = kNonAscii;
    project.index = -1;
    project.kind = 1;
    ProjectLocationElement track;
    track.id = "track-7";
    track.name = "Drums";
    track.index = 6;
    track.kind = 200;
    track.hasColor = true;
    track.alpha = 255;
    track.red = 1;
    track.green = 2;
    track.blue = 3;
    r._elements = {project, track};
}

// ---- notifications

inline void fill(PluginHostNotification& n)
{
    // Differs from the request-side instance id, so a sample from one side cannot pass for the
    // other's.
    n._pluginInstanceId = 0x0A0B0C0D;
}

inline void fill(ParameterNotification& n)
{
    fill(static_cast<PluginHostNotification&>(n));
    n._parameterIndex = 7;
}

inline void fill(HostParameterNotification& n)
{
    fill(static_cast<PluginHostNotification&>(n));
    n._hostParameterId = -9;
}

inline void fill(SetInt32ValueNotification& n)
{
    fill(static_cast<PluginHostNotification&>(n));
    n._value = 0x0F0F;
}

inline void fill(SetBoolValueNotification& n)
{
    fill(static_cast<PluginHostNotification&>(n));
    n._value = true;
}

// One parameter with three flags set, negative range values and a non-ASCII short name, plus an
// index list, one not-automatable value and two programs. Every boolean set here is true.
inline base::core::SmartPtr<PluginInstanceState> sampleState()
{
    base::core::SmartPtr<PluginInstanceState> state(new PluginInstanceState());
    base::core::SmartPtr<PluginParameterInfo> info(new PluginParameterInfo(nullptr, 3, 1003));
    info->name = "Gain";
    info->shortName = kNonAscii;
    info->units = "dB";
    info->minValue = -60;
    info->maxValue = 12;
    info->defaultValue = 0.5;
    info->originValue = -1;
    info->valueNames = {"Off", "On"};
    info->setAutomatable(true);
    info->setStepped(true);
    info->setPolyphonicModulatable(true);
    state->parameterStates.push_back(new PluginParameterState(0.25, "-12 dB", info));
    state->undoRedoParameterIndexes = {0, 5};
    state->notAutomatableParameterValues = new NotAutomatableParameterValues();
    state->notAutomatableParameterValues->values.push_back({12, 0.1f});
    state->programs.push_back(new Program("Init"));
    state->programs.push_back(new Program(kNonAscii));
    state->supportsMpe = true;
    state->isMpeEnabled = true;
    state->isFromUndoHistory = true;
    return state;
}

inline void fill(UpdateAllParametersNotification& n)
{
    fill(static_cast<PluginHostNotification&>(n));
    n._state = sampleState();
}

inline void fill(ParameterHoveredNotification& n)
{
    fill(static_cast<PluginHostNotification&>(n));
    n._parameterIndex = -5;
}

inline void fill(UpdateParametersNameOrDefaultValueNotification& n)
{
    fill(static_cast<PluginHostNotification&>(n));
    // The second entry's third field is empty, so empty strings are covered alongside non-ASCII
    // ones.
    n._parameters.push_back({2, "Cutoff", kNonAscii, 0.3});
    n._parameters.push_back({9, "Q", "", 1.0});
}

inline void fill(UpdateParameterNotification& n)
{
    // The chain climbs from here to ParameterNotification's fill and then to
    // PluginHostNotification's, so this sample carries instance id, parameter index, value and
    // time.
    fill(static_cast<ParameterNotification&>(n));
    n._parameterValue = 0.6;
    // -7000000000 lies outside the 32-bit range (about ±2.1e9) and is negative, so a time
    // truncated to 32 bits or read as unsigned changes.
    n._time = -7000000000LL;
}

inline void fill(BeginOrEndEditParameterNotification& n)
{
    fill(static_cast<ParameterNotification&>(n));
    n._isBegin = true;
    n._time = 123456789012LL;
}

inline void fill(ClearParameterReferencesNotification& n)
{
    fill(static_cast<ParameterNotification&>(n));
    n._clearModulations = true;
    // One flag true and one false, so swapping the two flags on the wire would show.
    n._clearAutomations = false;
}

inline void fill(ShowParameterContextMenuNotification& n)
{
    fill(static_cast<ParameterNotification&>(n));
    n._screenX = -100;
    n._screenY = 200;
}

inline void fill(InvokeParameterMenuItemActionNotification& n)
{
    fill(static_cast<ParameterNotification&>(n));
    n._actionId = 31;
}

inline void fill(UpdateNotAutomatableParameterValueNotification& n)
{
    fill(static_cast<PluginHostNotification&>(n));
    n._pluginParameterIndex = 44;
    n._normalizedValue = 0.1f;
}

inline void fill(UpdateHostParameterNotification& n)
{
    fill(static_cast<HostParameterNotification&>(n));
    n._parameterValue = 0.9;
    n._time = 42;
}

inline void fill(BeginOrEndEditHostParameterNotification& n)
{
    fill(static_cast<HostParameterNotification&>(n));
    n._isBegin = true;
    n._time = -42;
}

inline void fill(UpdateParameterValueDueToUndoOrRedoNotification& n)
{
    fill(static_cast<ParameterNotification&>(n));
    n._value = 0.33;
}

inline void fill(PluginWindowMovedNotification& n)
{
    fill(static_cast<PluginHostNotification&>(n));
    n._x = -8;
    n._y = 16;
}

inline void fill(PluginWindowSizedNotification& n)
{
    fill(static_cast<PluginHostNotification&>(n));
    n._width = 800;
    n._height = 600;
    n._wasResizedByUser = true;
}

inline void fill(RequestRestartProcessingNotification& n)
{
    fill(static_cast<PluginHostNotification&>(n));
    n._skipFades = true;
}

inline void fill(PluginMisbehavingNotification& n)
{
    fill(static_cast<PluginHostNotification&>(n));
    n._reason = kNonAscii;
}

inline void fill(TransportActionRequest& n)
{
    fill(static_cast<PluginHostNotification&>(n));
    n._action = 10;
}

inline void fill(CapsLockStateChangedNotification& n)
{
    fill(static_cast<PluginHostNotification&>(n));
    n._isOn = true;
}

inline void fill(PluginVoiceInfoNotification& n)
{
    fill(static_cast<PluginHostNotification&>(n));
    n._voiceCount = 3;
    // 0x80000000 is 2147483648, one past the largest int32, so a signed 32-bit read yields
    // -2147483648.
    n._voiceCapacity = 0x80000000u;
    n._supportsOverlappingNotes = true;
}

inline void fill(BusNamesChangedNotification& n)
{
    fill(static_cast<PluginHostNotification&>(n));
    // One input bus and two output buses with indexes 0, 1 and 3, so the indexes are not
    // consecutive.
    n._inputBuses.push_back(new RenamedBus(0, "Main In"));
    n._outputBuses.push_back(new RenamedBus(1, kNonAscii));
    n._outputBuses.push_back(new RenamedBus(3, "Aux"));
}

inline void fill(DefineKeyNamesNotification& n)
{
    fill(static_cast<PluginHostNotification&>(n));
    n._hasNames = true;
    n._allChannels = true;
    // Only two cells are named, channel 0 key 60 and channel 15 key 127; every other cell keeps
    // its initial value.
    n._keyNames[0][60] = "C3";
    n._keyNames[15][127] = kNonAscii;
}

inline void fill(DefineRemoteControlsNotification& n)
{
    fill(static_cast<PluginHostNotification&>(n));
    n._pages.push_back({5, "Filter", "Synth", {1, 2, 3, 4, 5, 6, 7, 8}});
    // The second page has a negative id, an empty second string and no parameters.
    n._pages.push_back({-6, kNonAscii, "", {}});
}

inline void fill(SuggestRemoteControlsPageNotification& n)
{
    fill(static_cast<PluginHostNotification&>(n));
    n._pagesId = 5;
}

inline void fill(PluginMadeUndoableChangeNotification& n)
{
    fill(static_cast<PluginHostNotification&>(n));
    n._changeName = kNonAscii;
    n._changeId = 12;
    n._fromChangeId = 11;
}

inline void fill(HasGainAdjustmentMeteringNotification& n)
{
    fill(static_cast<PluginHostNotification&>(n));
    n._hasMetering = true;
}

inline void fill(HasMiniCurveDisplayNotification& n)
{
    fill(static_cast<PluginHostNotification&>(n));
    n._hasDisplay = true;
}

inline void fill(MiniCurveDisplayIsDynamicNotification& n)
{
    fill(static_cast<PluginHostNotification&>(n));
    n._isDynamic = true;
}

inline void fill(SetWantsPluginProjectLocationNotification& n)
{
    fill(static_cast<PluginHostNotification&>(n));
    n._wantsLocation = true;
}

inline void fill(MiniCurveDisplayDataNotification& n)
{
    fill(static_cast<PluginHostNotification&>(n));
    MiniCurveDisplayCurve curve;
    curve.kind = 2;
    // Values are i*512+1: 1, 513, ... up to 65025 at i = 127. From i = 64 (32769) the top bit is
    // set, so a signed 16-bit read would go negative.
    for (int i = 0; i < 128; ++i)
        curve.values.push_back(static_cast<uint16_t>(i * 512 + 1));
    // The last value is then raised to 65535, the uint16_t maximum.
    curve.values[127] = 65535;
    n._curves.push_back(curve);
    // A second curve with a negative kind and no values covers the empty list.
    n._curves.push_back(MiniCurveDisplayCurve{-1, {}});
}

}  // namespace wire_test
