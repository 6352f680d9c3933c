// Channel context information from the host to the plug-in: the instance's channel setters
// store as the base does and then tell the plug-in what changed, through the PreSonus context
// handlers (by key) and the channel-context listener (name, id, colour, index in one list).
// Main thread only; the pending key list and flag are filled during a main-thread event and
// drained by the function each schedules for the event's end, so the plug-in hears once per
// event however many setters ran.

#include <cstring>

#include "host/PluginHost.h"
#include "vst3/Vst3CallBoundary.h"
#include "vst3/Vst3Host.h"
#include "vst3/Vst3Message.h"
#include "vst3/Vst3PluginInstance.h"

using base::core::SmartPtr;
using base::core::String;
using namespace Steinberg;
using namespace Steinberg::Vst;

// The base stores the value first. Only an index that hostChannelParameterKey maps to a key (a
// non-null result) queues a context change under that key; any other index notifies nothing.
void Vst3PluginInstance::applyHostParameterValue(uint32_t index, double value)
{
    PluginInstance::applyHostParameterValue(index, value);
    if (const char* key = Vst3Host::hostChannelParameterKey(static_cast<int32_t>(index)))
        notifyPresonusContextInfoChange(key);
}

void Vst3PluginInstance::applyHostSendCount(int32_t count)
{
    PluginInstance::applyHostSendCount(count);
    // The send count goes only to the context handlers under "sendcount". The channel-context
    // listener's list built below carries no send count.
    notifyPresonusContextInfoChange("sendcount");
}

void Vst3PluginInstance::setIsChannelSelected(bool selected)
{
    PluginInstance::setIsChannelSelected(selected);
    notifyPresonusContextInfoChange("selected");
}

void Vst3PluginInstance::setIsChannelVisible(bool visible)
{
    PluginInstance::setIsChannelVisible(visible);
    notifyPresonusContextInfoChange("visibility");
}

void Vst3PluginInstance::setIsCursorChannel(bool cursor)
{
    PluginInstance::setIsCursorChannel(cursor);
    notifyPresonusContextInfoChange("focused");
}

void Vst3PluginInstance::setChannelName(const String& name)
{
    PluginInstance::setChannelName(name);
    // Name, colour, index and id reach the plug-in both ways. Setting all four in one event queues
    // four distinct keys but schedules a single listener update, because the pending flag below
    // absorbs the other three.
    notifyPresonusContextInfoChange("name");
    notifySteinbergChannelContextInfo();
}

void Vst3PluginInstance::setChannelColor(int32_t color)
{
    PluginInstance::setChannelColor(color);
    notifyPresonusContextInfoChange("color");
    notifySteinbergChannelContextInfo();
}

void Vst3PluginInstance::setChannelIndex(int32_t index)
{
    PluginInstance::setChannelIndex(index);
    notifyPresonusContextInfoChange("index");
    notifySteinbergChannelContextInfo();
}

void Vst3PluginInstance::setChannelId(const String& id)
{
    PluginInstance::setChannelId(id);
    notifyPresonusContextInfoChange("id");
    notifySteinbergChannelContextInfo();
}

void Vst3PluginInstance::notifyPresonusContextInfoChange(const char* key)
{
    // With no handler, no key or no host, nothing is queued. A key set before a handler exists is
    // never replayed later.
    if ((contextInfoHandler2 == nullptr && contextInfoHandler == nullptr) || key == nullptr || host == nullptr)
        return;
    // Keys are compared by content with strcmp, not by pointer, so the same key from two different
    // literals is delivered once per event.
    for (const char* pending : pendingContextKeys)
        if (std::strcmp(pending, key) == 0)
            return;
    // Only the key that finds the list empty schedules the drain. Later keys ride on the task
    // already waiting.
    const bool first = pendingContextKeys.empty();
    pendingContextKeys.push_back(key);
    if (!first)
        return;
    // The task uses this, so self keeps the instance alive until the end-of-event task has run.
    SmartPtr<PluginInstance> self(this);
    host->runAtEndOfEvent([this, self] {
        std::vector<const char*> keys;
        // Swapping empties the pending list before any delivery. A setter that runs during
        // delivery therefore starts a new batch and schedules another drain rather than being
        // lost.
        keys.swap(pendingContextKeys);
        if (getActivationState() == ShutDown)
            return;
        // The handlers are read when the drain runs, not when the key was queued. The newer
        // handler gets one call per key, in first-set order; the older one gets one keyless call
        // per batch.
        if (Presonus::IContextInfoHandler2* handler2 = contextInfoHandler2) {
            for (const char* key : keys)
                vst3PluginCallVoid([&] { handler2->notifyContextInfoChange(key); });
        } else if (Presonus::IContextInfoHandler* handler = contextInfoHandler) {
            vst3PluginCallVoid([&] { handler->notifyContextInfoChange(); });
        }
    });
}

void Vst3PluginInstance::notifySteinbergChannelContextInfo()
{
    // The flag limits the listener to one scheduled update per event; host and listener checks
    // mirror the key path.
    if (infoListener == nullptr || channelContextUpdatePending || host == nullptr)
        return;
    channelContextUpdatePending = true;
    SmartPtr<PluginInstance> self(this);
    host->runAtEndOfEvent([this, self] {
        // The flag is cleared before the call, so a setter run by the listener's reaction
        // schedules a fresh update.
        channelContextUpdatePending = false;
        ChannelContext::IInfoListener* listener = infoListener;
        if (getActivationState() == ShutDown || listener == nullptr)
            return;
        // The list is built from the values current at the end of the event, so the listener sees
        // the final state whatever order the setters ran in.
        Vst3AttributeList* list = new Vst3AttributeList;
        list->setStringWithLength(ChannelContext::kChannelNameKey, ChannelContext::kChannelNameLengthKey,
                                  getChannelName());
        list->setStringWithLength(ChannelContext::kChannelUIDKey, ChannelContext::kChannelUIDLengthKey,
                                  getChannelId());
        list->setInt(ChannelContext::kChannelColorKey, getChannelColor());
        list->setInt(ChannelContext::kChannelPluginLocationKey, 0);
        // The index is sent one-based: channel index 0 goes out as 1. Widening to int64 first
        // keeps INT32_MAX from overflowing.
        list->setInt(ChannelContext::kChannelIndexKey, int64(getChannelIndex()) + 1);
        vst3Call([&] { return listener->setChannelContextInfos(list); });
        // This drops the reference this function took with new, once the listener call has
        // returned.
        list->release();
    });
}
