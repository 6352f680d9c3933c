// The engine's part of a parameter's context menu: what the format code asks for when a
// plug-in fills, runs or shows the host's menu of one of its parameters. Format-independent;
// every operation here runs on the main thread (the formats move the plug-in's calls there).

#include "host/PluginHost.h"
#include "host/PluginWindow.h"
#include "plugin/ContextMenuInfo.h"
#include "plugin/PluginInstance.h"
#include "protocol/ParameterNotifications.h"

#include <algorithm>
#include <cstdint>
#include <limits>

using base::core::SmartPtr;

namespace {

int32_t saturatedSum(int32_t a, int32_t b)
{
    const int64_t sum = static_cast<int64_t>(a) + static_cast<int64_t>(b);
    return static_cast<int32_t>(std::clamp<int64_t>(sum, std::numeric_limits<int32_t>::min(),
                                                    std::numeric_limits<int32_t>::max()));
}

}  // namespace

SmartPtr<ContextMenuInfo> PluginInstance::requestParameterContextMenu(uint32_t parameterId)
{
    PluginParameterInfo* parameter = findParameterById(parameterId);
    if (parameter == nullptr)
        return nullptr;
    // The wait below ends only when the engine answers. It answers a notification it received
    // for an instance it still knows, so nothing is asked unless the notification really
    // leaves: with no sink, before notifications start or once the instance is shut down,
    // sendNotification would drop it and the main thread would wait forever.
    if (proxyHandler == nullptr || !notificationsStarted || activationState == ShutDown)
        return nullptr;
    const int32_t listIndex = parameter->listIndex;
    return host->requestContextMenu([this, listIndex] {
        sendNotification(SmartPtr<PluginHostNotification>(new CreateParameterContextMenuNotification(listIndex)));
    });
}

void PluginInstance::invokeParameterMenuItemAction(uint32_t parameterId, int32_t actionId)
{
    if (activationState == ShutDown)
        return;
    PluginParameterInfo* parameter = findParameterById(parameterId);
    if (parameter == nullptr)
        return;
    sendNotification(SmartPtr<PluginHostNotification>(
        new InvokeParameterMenuItemActionNotification(parameter->listIndex, actionId)));
}

bool PluginInstance::showParameterContextMenu(uint32_t parameterId, int32_t x, int32_t y)
{
    PluginParameterInfo* parameter = findParameterById(parameterId);
    if (parameter == nullptr)
        return false;
    int32_t originX = 0;
    int32_t originY = 0;
    if (!getEditorClientScreenOrigin(originX, originY))
        return false;
    if (proxyHandler == nullptr || !notificationsStarted)
        return false;
    // The plug-in's point is relative to its view, which fills the client area; the frame
    // around it (title bar, borders) is not part of that coordinate system. A hostile point
    // far outside the int32 range is held at its edge instead of overflowing.
    const int32_t screenX = saturatedSum(originX, x);
    const int32_t screenY = saturatedSum(originY, y);
    // Screen pixels and the view's pixels are the same unit on this platform (96 DPI, identity
    // conversions), so a DPI-unaware host needs no logical-to-device step here.
    sendNotification(SmartPtr<PluginHostNotification>(
        new ShowParameterContextMenuNotification(parameter->listIndex, screenX, screenY)));
    return true;
}

bool PluginInstance::getEditorClientScreenOrigin(int32_t& x, int32_t& y)
{
    PluginWindow* editorWindow = getWindow();
    if (editorWindow == nullptr)
        return false;
    editorWindow->getClientScreenPosition(x, y);
    return true;
}
