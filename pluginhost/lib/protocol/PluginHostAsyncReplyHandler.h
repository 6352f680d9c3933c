#pragma once

// PluginHostAsyncReplyHandler: on the client, whoever waits for the answer to one request. The
// client proxy calls replyReceived when a reply with ok = true arrives, and errorReceived with the
// error reply's message, or with a text of its own when the connection to the host fails.
//
// Ownership: counted (SmartPtr); a request holds its handler until the request is released.
// Threads: called on the client proxy's executor.

#include "base/core/Object.h"
#include "base/core/SmartPtr.h"
#include "base/core/String.h"

class PluginHostReply;

class PluginHostAsyncReplyHandler : public base::core::Object
{
public:
    virtual void replyReceived(const base::core::SmartPtr<PluginHostReply>& reply) = 0;
    virtual void errorReceived(const base::core::String& message) = 0;
};
