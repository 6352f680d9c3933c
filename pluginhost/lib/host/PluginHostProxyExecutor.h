#pragma once
// PluginHostProxyExecutor: where a client proxy runs the handling of the host's responses and of
// the host's death. The client supplies one; a proxy made without one uses
// PluginHostMainThreadExecutor (the current PluginHost's main thread).
//
// Ownership: counted (SmartPtr); a proxy holds a reference to its executor.
// Threads: execute and isExecutorThread may be called from any thread.
#include <functional>

#include "base/core/Object.h"

class PluginHostProxyExecutor : public base::core::Object
{
public:
    // True when the calling thread is the one on which this executor runs its work.
    virtual bool isExecutorThread() const = 0;
    // Runs the function later on the executor's thread and returns at once.
    virtual void execute(std::function<void()> function) = 0;
};
