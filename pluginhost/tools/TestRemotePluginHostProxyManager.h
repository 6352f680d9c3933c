#pragma once
// TestRemotePluginHostProxyManager: the test actions' manager of sandboxed host processes; a
// host's death becomes one line on standard error ("Remote plugin process died : " + reason).
//
// Ownership: counted; one per test run, outliving its proxies.
// Threads: pluginHostDied on the proxy's executor (the host's main thread).
#include "host/RemotePluginHostProxyManager.h"

class TestRemotePluginHostProxyManager : public RemotePluginHostProxyManager
{
public:
    void pluginHostDied(RemotePluginHostProxy& proxy, const base::core::String& reason) override;
};
