#pragma once

// CompositePluginHostRequest: the requests of one batch from the client, run as one action on
// the host's main thread, in the order in which they were read. It never travels and is not in
// the request registry.
//
// Ownership: counted (SmartPtr); holds a reference to each of its requests.
// Threads: filled by the host's request reader, then handed to the main thread, which alone
// touches it afterwards.

#include <vector>

#include "base/core/SmartPtr.h"
#include "protocol/PluginHostRequest.h"

class CompositePluginHostRequest : public PluginHostAction
{
public:
    CompositePluginHostRequest() = default;
    explicit CompositePluginHostRequest(
        std::vector<base::core::SmartPtr<PluginHostRequest>> requests)
        : _requests(std::move(requests))
    {
    }

    // Runs each request in order through PluginHost::runRequest of its own handler's host.
    void run() override;

    std::vector<base::core::SmartPtr<PluginHostRequest>> _requests;
};
