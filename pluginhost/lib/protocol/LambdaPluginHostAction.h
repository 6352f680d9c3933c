#pragma once

// LambdaPluginHostAction: a function object that the host runtime posts to the plug-in host's
// main thread.
//
// Ownership: counted (SmartPtr); owns the function object and whatever it captured.
// Threads: made on any thread; run() only on the host's main thread.

#include <functional>
#include <utility>

#include "protocol/PluginHostAction.h"

class LambdaPluginHostAction : public PluginHostAction
{
public:
    explicit LambdaPluginHostAction(std::function<void()> function)
        : mFunction(std::move(function))
    {
    }

    // Calls the function; an empty one throws std::bad_function_call.
    void run() override { mFunction(); }

private:
    std::function<void()> mFunction;
};
