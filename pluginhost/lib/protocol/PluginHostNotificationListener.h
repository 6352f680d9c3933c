#pragma once

// PluginHostNotificationListener: the client-side interface through which whoever watches one
// plug-in instance receives its notifications. The client proxy calls notificationReceived for
// every notification of the instance; an implementation that wants per-class handling calls the
// notification's dispatchTo, which calls the handler of the notification's class. Handlers do
// nothing unless the implementation overrides them.
//
// The handlers are declared in the order of PLUGINHOST_LISTENER_HANDLERS below: the ten parameter
// notifications of the first table lines, then the misbehaviour handler (the eleventh, as the
// design fixes it), then the other classes in table order. The same list defines each class's
// dispatchTo, so a class and its handler cannot drift apart.
//
// Ownership: an interface without data, not counted; getObject returns the counted object that
// implements it, by which its owner keeps it alive.
// Threads: called on the client proxy's executor.

#include "protocol/NotificationTable.h"

namespace base::core {
class Object;
}  // namespace base::core

class PluginHostNotification;

#define PLUGINHOST_DECLARE_NOTIFICATION_CLASS(Class) class Class;
PLUGINHOST_NOTIFICATION_TABLE(PLUGINHOST_DECLARE_NOTIFICATION_CLASS)
#undef PLUGINHOST_DECLARE_NOTIFICATION_CLASS

// X(Class, handler) in the listener's slot order.
// clang-format off
#define PLUGINHOST_LISTENER_HANDLERS(X)                                                         \
    X(UpdateAllParametersNotification,                  onUpdateAllParameters)                  \
    X(ParameterHoveredNotification,                     onParameterHovered)                     \
    X(UpdateParametersNameOrDefaultValueNotification,   onUpdateParametersNameOrDefaultValue)   \
    X(UpdateParameterNotification,                      onUpdateParameter)                      \
    X(BeginOrEndEditParameterNotification,              onBeginOrEndEditParameter)              \
    X(ClearParameterReferencesNotification,             onClearParameterReferences)             \
    X(CreateParameterContextMenuNotification,           onCreateParameterContextMenu)           \
    X(ShowParameterContextMenuNotification,             onShowParameterContextMenu)             \
    X(InvokeParameterMenuItemActionNotification,        onInvokeParameterMenuItemAction)        \
    X(UpdateNotAutomatableParameterValueNotification,   onUpdateNotAutomatableParameterValue)   \
    X(PluginMisbehavingNotification,                    onPluginMisbehaving)                    \
    X(PluginWindowMovedNotification,                    onPluginWindowMoved)                    \
    X(PluginWindowSizedNotification,                    onPluginWindowSized)                    \
    X(PluginWindowRaisedByUserNotification,             onPluginWindowRaisedByUser)             \
    X(PluginWindowClosedNotification,                   onPluginWindowClosed)                   \
    X(PluginModifiedNotification,                       onPluginModified)                       \
    X(RequestRestartProcessingNotification,             onRequestRestartProcessing)             \
    X(PluginRealtimeAppliedNotification,                onPluginRealtimeApplied)                \
    X(SetChannelAccessFlagsNotification,                onSetChannelAccessFlags)                \
    X(SelectMixerChannerNotification,                   onSelectMixerChanner)                   \
    X(BusNamesChangedNotification,                      onBusNamesChanged)                      \
    X(DefineKeyNamesNotification,                       onDefineKeyNames)                       \
    X(DefineRemoteControlsNotification,                 onDefineRemoteControls)                 \
    X(SuggestRemoteControlsPageNotification,            onSuggestRemoteControlsPage)            \
    X(TransportActionRequest,                           onTransportActionRequest)               \
    X(PluginProcessRequest,                             onPluginProcessRequest)                 \
    X(CapsLockStateChangedNotification,                 onCapsLockStateChanged)                 \
    X(PluginVoiceInfoNotification,                      onPluginVoiceInfo)                      \
    X(UpdateHostParameterNotification,                  onUpdateHostParameter)                  \
    X(BeginOrEndEditHostParameterNotification,          onBeginOrEndEditHostParameter)          \
    X(PluginStartedMakingUndoableChangeNotification,    onPluginStartedMakingUndoableChange)    \
    X(PluginCanceledUndoableChangeNotification,         onPluginCanceledUndoableChange)         \
    X(PluginMadeUndoableChangeNotification,             onPluginMadeUndoableChange)             \
    X(UpdateParameterValueDueToUndoOrRedoNotification,  onUpdateParameterValueDueToUndoOrRedo)  \
    X(RequestUndoNotification,                          onRequestUndo)                          \
    X(RequestRedoNotification,                          onRequestRedo)                          \
    X(SetWantsUndoContextUpdatesNotification,           onSetWantsUndoContextUpdates)           \
    X(HasGainAdjustmentMeteringNotification,            onHasGainAdjustmentMetering)            \
    X(HasMiniCurveDisplayNotification,                  onHasMiniCurveDisplay)                  \
    X(MiniCurveDisplayIsDynamicNotification,            onMiniCurveDisplayIsDynamic)            \
    X(MiniCurveDisplayDataNotification,                 onMiniCurveDisplayData)                 \
    X(SetWantsPluginProjectLocationNotification,        onSetWantsPluginProjectLocation)
// clang-format on

class PluginHostNotificationListener
{
public:
    virtual ~PluginHostNotificationListener() = default;

    virtual base::core::Object* getObject() = 0;
    virtual void notificationReceived(PluginHostNotification& notification) = 0;

#define PLUGINHOST_DECLARE_LISTENER_HANDLER(Class, handler) \
    virtual void handler(Class&) {}
    PLUGINHOST_LISTENER_HANDLERS(PLUGINHOST_DECLARE_LISTENER_HANDLER)
#undef PLUGINHOST_DECLARE_LISTENER_HANDLER
};
