#pragma once
// PluginHostMainThreadExecutor: the executor of proxies whose client gave none (the plug-in test
// actions). Work is posted to the main thread of a PluginHost; without a host the work runs at
// once on the calling thread, which the proxy's own lock keeps safe.
//
// Ownership: counted; holds a reference to its host (null when there is none).
// Threads: any thread.
#include "base/core/SmartPtr.h"
#include "host/PluginHostProxyExecutor.h"

class PluginHost;

class PluginHostMainThreadExecutor : public PluginHostProxyExecutor
{
public:
    // host may be null: then every function runs at once on the thread that hands it over.
    explicit PluginHostMainThreadExecutor(PluginHost* host);
    ~PluginHostMainThreadExecutor() override;

    bool isExecutorThread() const override;
    void execute(std::function<void()> function) override;

private:
    base::core::SmartPtr<PluginHost> mHost;
};
