/*
 * Builds the host proxies of the two providers: a newly started sandbox proxy on every call, or
 * the single in-process proxy made at construction and handed out on every call.
 */
#include "tools/TestProxyProvider.h"

#include "base/core/Exception.h"
#include "host/LocalPluginHostProxy.h"
#include "host/PluginHost.h"
#include "host/RemotePluginHostProxy.h"

using base::core::SmartPtr;

SmartPtr<PluginHostProxy> SandboxedTestProxyProvider::createProxy()
{
    // No executor: responses are handled on the current host's main thread.
    SmartPtr<RemotePluginHostProxy> proxy = new RemotePluginHostProxy(nullptr);
    proxy->start(&mManager, mExecutablePath, base::core::String("PluginTest"), 44100, 256, true);
    return SmartPtr<PluginHostProxy>(proxy.get());
}

LocalTestProxyProvider::LocalTestProxyProvider(PluginHost& host)
    : mProxy(new LocalPluginHostProxy(host, nullptr))
{
}

LocalTestProxyProvider::~LocalTestProxyProvider() = default;

SmartPtr<PluginHostProxy> LocalTestProxyProvider::createProxy()
{
    // The same proxy every time, so all cases share one in-process host.
    return mProxy;
}
