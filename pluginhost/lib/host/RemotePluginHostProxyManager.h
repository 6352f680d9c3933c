#pragma once
// RemotePluginHostProxyManager: implemented by the client; told once when the host program of a
// RemotePluginHostProxy has died (after the proxy's waiting requests have failed).
//
// Ownership: counted; the proxy points to its manager without a reference, so the manager
// outlives the proxies it manages.
// Threads: pluginHostDied runs on the proxy's executor.
#include "base/core/Object.h"
#include "base/core/String.h"

class RemotePluginHostProxy;

class RemotePluginHostProxyManager : public base::core::Object
{
public:
    virtual void pluginHostDied(RemotePluginHostProxy& proxy, const base::core::String& reason) = 0;
};
