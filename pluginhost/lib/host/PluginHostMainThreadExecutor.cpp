/*
 * Posts work to the host's main thread through asyncExecFunction, which never runs it inline, even
 * for a main-thread caller; with no host, work runs at once on the caller.
 */
#include "host/PluginHostMainThreadExecutor.h"

#include "host/PluginHost.h"

PluginHostMainThreadExecutor::PluginHostMainThreadExecutor(PluginHost* host) : mHost(host) {}

PluginHostMainThreadExecutor::~PluginHostMainThreadExecutor() = default;

bool PluginHostMainThreadExecutor::isExecutorThread() const
{
    return !mHost || mHost->isMainThread();
}

void PluginHostMainThreadExecutor::execute(std::function<void()> function)
{
    if (!mHost) {
        function();
        return;
    }
    mHost->asyncExecFunction(std::move(function));
}
