/*
 * Delivers host responses to an in-process proxy and ends the host on shutdown.
 */
#include "host/LocalPluginHostProxyHandler.h"

#include "host/LocalPluginAudioContext.h"
#include "host/LocalPluginHostProxy.h"
#include "host/PluginHost.h"
#include "plugin/PluginInstance.h"

LocalPluginHostProxyHandler::LocalPluginHostProxyHandler(PluginHost& host)
    : PluginHostProxyHandler(host)
{
}

LocalPluginHostProxyHandler::~LocalPluginHostProxyHandler() = default;

void LocalPluginHostProxyHandler::sendResponses(const ResponseQueue& queue)
{
    // With no proxy attached (the proxy's destructor clears it) the queue is dropped.
    if (mProxy)
        mProxy->processResponses(queue);
}

void LocalPluginHostProxyHandler::shutdown()
{
    getHost().unloadUnusedPlugins();
    getHost().stopPlatformLoop();
}

base::core::SmartPtr<PluginAudioContext> LocalPluginHostProxyHandler::createAudioContext(
    PluginInstance& instance, const PluginIOState& state)
{
    // The frame count is the instance's block size.
    return new LocalPluginAudioContext(instance, instance.getBlockSize(), state);
}
