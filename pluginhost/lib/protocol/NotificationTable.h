#pragma once

// The notification table: the one list of every notification class that the host sends to its
// client. A class's position in this list (counted from 1) is its wire type id, and its name is
// its registry name and getTypeName(). Both ends register the classes in this order, so
// inserting, removing or reordering a line changes the wire format.
//
// The misspelt SelectMixerChannerNotification and the two notifications whose names end in
// "Request" are the names that peers know.
//
// PLUGINHOST_NOTIFICATION_TABLE(X) calls X(Class) once per class, in wire order.

#include <cstdint>
#include <string_view>

// clang-format off
#define PLUGINHOST_NOTIFICATION_TABLE(X)                    \
    X(UpdateAllParametersNotification)                      \
    X(ParameterHoveredNotification)                         \
    X(UpdateParametersNameOrDefaultValueNotification)       \
    X(UpdateParameterNotification)                          \
    X(BeginOrEndEditParameterNotification)                  \
    X(ClearParameterReferencesNotification)                 \
    X(CreateParameterContextMenuNotification)               \
    X(ShowParameterContextMenuNotification)                 \
    X(InvokeParameterMenuItemActionNotification)            \
    X(UpdateNotAutomatableParameterValueNotification)       \
    X(PluginWindowMovedNotification)                        \
    X(PluginWindowSizedNotification)                        \
    X(PluginWindowRaisedByUserNotification)                 \
    X(PluginWindowClosedNotification)                       \
    X(PluginModifiedNotification)                           \
    X(RequestRestartProcessingNotification)                 \
    X(PluginRealtimeAppliedNotification)                    \
    X(SetChannelAccessFlagsNotification)                    \
    X(PluginMisbehavingNotification)                        \
    X(SelectMixerChannerNotification)                       \
    X(BusNamesChangedNotification)                          \
    X(DefineKeyNamesNotification)                           \
    X(DefineRemoteControlsNotification)                     \
    X(SuggestRemoteControlsPageNotification)                \
    X(TransportActionRequest)                               \
    X(PluginProcessRequest)                                 \
    X(CapsLockStateChangedNotification)                     \
    X(PluginVoiceInfoNotification)                          \
    X(UpdateHostParameterNotification)                      \
    X(BeginOrEndEditHostParameterNotification)              \
    X(PluginStartedMakingUndoableChangeNotification)        \
    X(PluginCanceledUndoableChangeNotification)             \
    X(PluginMadeUndoableChangeNotification)                 \
    X(UpdateParameterValueDueToUndoOrRedoNotification)      \
    X(RequestUndoNotification)                              \
    X(RequestRedoNotification)                              \
    X(SetWantsUndoContextUpdatesNotification)               \
    X(HasGainAdjustmentMeteringNotification)                \
    X(HasMiniCurveDisplayNotification)                      \
    X(MiniCurveDisplayIsDynamicNotification)                \
    X(MiniCurveDisplayDataNotification)                     \
    X(SetWantsPluginProjectLocationNotification)
// clang-format on

inline constexpr const char* kNotificationClassNames[] = {
#define PLUGINHOST_NOTIFICATION_NAME(Class) #Class,
    PLUGINHOST_NOTIFICATION_TABLE(PLUGINHOST_NOTIFICATION_NAME)
#undef PLUGINHOST_NOTIFICATION_NAME
};

inline constexpr int32_t kNotificationClassCount =
    static_cast<int32_t>(sizeof(kNotificationClassNames) / sizeof(kNotificationClassNames[0]));

// Position of a class in the table (0-based), or -1; evaluated at compile time.
constexpr int32_t notificationTableIndex(std::string_view className)
{
    for (int32_t i = 0; i < kNotificationClassCount; ++i) {
        if (className == kNotificationClassNames[i])
            return i;
    }
    return -1;
}
