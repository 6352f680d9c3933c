#pragma once

// The request table: the one list of every request class that travels from the client to the
// host. A class's position in this list (counted from 1) is its wire type id, its name is its
// registry name and getTypeName(), and the three flags are its class constants for the client's
// request queue. Both ends register the classes in this order, so inserting, removing or
// reordering a line changes the wire format.
//
//   awaitsReply: an int32 async id follows the type id and the host answers with one reply.
//   sentAtOnce: the client sends everything queued before it, then it in a batch of its own.
//   flushedImmediately: the client sends its queue as soon as it has been queued.
//
// PLUGINHOST_REQUEST_TABLE(X) calls X(Class, awaitsReply, sentAtOnce, flushedImmediately) once
// per class, in wire order.

#include <cstdint>
#include <string_view>

// clang-format off
#define PLUGINHOST_REQUEST_TABLE(X)                                                     \
    /*  class                                            awaits sentAtOnce flushed */    \
    X(CreatePluginInstanceRequest,                       true,  false,     true)        \
    X(OpenGUIRequest,                                    false, false,     false)       \
    X(SetWindowTitleRequest,                             false, false,     false)       \
    X(SetIsChannelSelectedRequest,                       false, false,     false)       \
    X(SetIsChannelVisibleRequest,                        false, false,     false)       \
    X(SetChannelNameRequest,                             false, false,     false)       \
    X(SetChannelIdRequest,                               false, false,     false)       \
    X(SetIsCursorChannelRequest,                         false, false,     false)       \
    X(SetChannelColorRequest,                            false, false,     false)       \
    X(SetChannelPurposeRequest,                          false, false,     false)       \
    X(SetChannelIndexRequest,                            false, false,     false)       \
    X(UpdateHardwareChannelMappingRequest,               false, false,     false)       \
    X(SetRealtimeRequest,                                true,  false,     false)       \
    X(SetPluginRealtimeRequest,                          false, false,     false)       \
    X(CloseGUIRequest,                                   false, false,     false)       \
    X(ShowGUIRequest,                                    false, false,     false)       \
    X(HideGUIRequest,                                    false, false,     false)       \
    X(SetParameterMappingIndicationRequest,              false, false,     false)       \
    X(SetParameterAutomationIndicationRequest,           false, false,     false)       \
    X(LoadPresetRequest,                                 true,  false,     false)       \
    X(SavePresetRequest,                                 true,  false,     false)       \
    X(SetCurrentProgramRequest,                          false, false,     false)       \
    X(ComputeParameterTextFromNormalizedValueRequest,    true,  false,     false)       \
    X(ComputeParameterNormalizedValueFromTextRequest,    true,  false,     false)       \
    X(CreatedContextMenuRequest,                         false, false,     false)       \
    X(SetAudioInputBusActiveStateRequest,                false, false,     false)       \
    X(ReadyToRestartProcessingRequest,                   true,  false,     false)       \
    X(UnloadPluginRequest,                               true,  true,      true)        \
    X(DestroyPluginInstanceRequest,                      false, true,      true)        \
    X(InvokeDebugActionPluginRequest,                    false, false,     true)        \
    X(ShutdownRequest,                                   false, true,      true)        \
    X(PingRequest,                                       true,  false,     true)        \
    X(CheckIsRespondingRequest,                          true,  false,     false)       \
    X(ActivateAppGUIRequest,                             false, false,     false)       \
    X(DeactivateAppGUIRequest,                           false, false,     false)       \
    X(SetIsComputerKeyboardNoteInputEnabledRequest,      false, false,     false)       \
    X(RestorePluginUndoStateRequest,                     true,  false,     false)       \
    X(SetUndoNameRequest,                                false, false,     false)       \
    X(SetCanUndoRequest,                                 false, false,     false)       \
    X(SetRedoNameRequest,                                false, false,     false)       \
    X(SetCanRedoRequest,                                 false, false,     false)       \
    X(BeginOrEndTouchParameterFromApplicationRequest,    false, false,     false)       \
    X(ParameterAdjustedFromApplicationRequest,           false, false,     false)       \
    X(ParameterIsModulatedRequest,                       false, false,     false)       \
    X(ParameterIsNoLongerModulatedRequest,               false, false,     false)       \
    X(SetPluginProjectLocationRequest,                   false, false,     false)       \
    X(MiniCurveDisplayFetchDataRequest,                  false, false,     false)       \
    X(MiniCurveDisplayIsObservedRequest,                 false, false,     false)
// clang-format on

struct RequestClassTraits {
    const char* name;
    bool awaitsReply;
    bool sentAtOnce;
    bool flushedImmediately;
};

inline constexpr RequestClassTraits kRequestClassTraits[] = {
#define PLUGINHOST_REQUEST_TRAITS(Class, awaits, sentAtOnce, flushed) \
    {#Class, awaits, sentAtOnce, flushed},
    PLUGINHOST_REQUEST_TABLE(PLUGINHOST_REQUEST_TRAITS)
#undef PLUGINHOST_REQUEST_TRAITS
};

inline constexpr int32_t kRequestClassCount =
    static_cast<int32_t>(sizeof(kRequestClassTraits) / sizeof(kRequestClassTraits[0]));

// Position of a class in the table (0-based), or -1. Evaluated at compile time by every request
// class, which refuses to compile when it is missing from the table.
constexpr int32_t requestTableIndex(std::string_view className)
{
    for (int32_t i = 0; i < kRequestClassCount; ++i) {
        if (className == kRequestClassTraits[i].name)
            return i;
    }
    return -1;
}
