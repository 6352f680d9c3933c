// The host-channel controls a plug-in moves itself (its mixer channel's volume, pan, mute, solo
// and sends, and the channel's selection): each becomes a notification to the engine, which
// applies the value and sends it back through the host-channel parameter path.

#include "base/core/System.h"
#include "base/core/Thread.h"
#include "plugin/PluginInstance.h"
#include "protocol/ParameterNotifications.h"
#include "protocol/WindowAndInstanceNotifications.h"

using base::core::SmartPtr;

bool PluginInstance::isOnAudioThread() const
{
    const uint32_t recorded = audioThreadId.load();
    return recorded != 0 && recorded == base::core::Thread::getCurrentThreadId();
}

void PluginInstance::beginEditHostParameter(int32_t hostParameterId)
{
    if (!isOnMainThread()) {
        runOnMainThread([this, hostParameterId] { beginEditHostParameter(hostParameterId); });
        return;
    }
    sendNotification(SmartPtr<PluginHostNotification>(new BeginOrEndEditHostParameterNotification(
        hostParameterId, true, base::core::System::getTimeNanos(true))));
}

void PluginInstance::updateHostParameter(int32_t hostParameterId, double value)
{
    if (!isOnMainThread()) {
        runOnMainThread([this, hostParameterId, value] { updateHostParameter(hostParameterId, value); });
        return;
    }
    sendNotification(SmartPtr<PluginHostNotification>(
        new UpdateHostParameterNotification(hostParameterId, value, base::core::System::getTimeNanos(true))));
}

void PluginInstance::endEditHostParameter(int32_t hostParameterId)
{
    if (!isOnMainThread()) {
        runOnMainThread([this, hostParameterId] { endEditHostParameter(hostParameterId); });
        return;
    }
    sendNotification(SmartPtr<PluginHostNotification>(new BeginOrEndEditHostParameterNotification(
        hostParameterId, false, base::core::System::getTimeNanos(true))));
}

void PluginInstance::selectMixerChannel()
{
    if (!isOnMainThread()) {
        runOnMainThread([this] { selectMixerChannel(); });
        return;
    }
    sendNotification(SmartPtr<PluginHostNotification>(new SelectMixerChannerNotification));
}
