#pragma once

// PluginHostAction: a unit of work that the plug-in host runs on its main thread: a request read
// from the client, a batch of requests (CompositePluginHostRequest), or a function posted by the
// host runtime (LambdaPluginHostAction).
//
// Requests and actions are short-lived and made in great numbers (every batch from the client,
// every posted function), so their storage comes from the short-lived object pools by size class
// rather than from Object's class allocation; replies and notifications keep Object's.
//
// Ownership: counted (SmartPtr); an action starts with a count of 0 and the caller that made it
// takes the first reference.
// Threads: built on any thread (the host's request reader, a client thread); run on the host's
// main thread only. Class constants may be asked from any thread.

#include <cstddef>

#include "base/core/Object.h"

class PluginHostAction : public base::core::Object
{
public:
    // True only for CheckIsRespondingRequest: such an action runs at once even while the main
    // thread is inside another action.
    virtual bool isUrgent() const { return false; }
    // Runs the action; main thread only (PluginHost::executeAction calls it inside an event).
    virtual void run() = 0;

    // The one place where action storage is taken and given back (base::core::
    // shortLivedObjectPools). Throws std::bad_alloc ("bad allocation") when no storage is left.
    static void* operator new(std::size_t size);
    static void operator delete(void* pointer, std::size_t size) noexcept;
};
