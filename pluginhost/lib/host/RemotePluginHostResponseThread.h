#pragma once
// RemotePluginHostResponseThread: reads the response batches of one RemotePluginHostProxy's host
// program until the connection ends (the reading itself is the proxy's readResponses).
//
// Ownership: counted; the proxy holds the thread, and the thread holds a reference to the proxy
// from its construction until onThreadExit, so a proxy that its client dropped lives until its
// connection has ended.
// Threads: constructed and started on the client's thread; runs on its own.
#include "base/core/SmartPtr.h"
#include "base/core/Thread.h"

class RemotePluginHostProxy;

class RemotePluginHostResponseThread : public base::core::Thread
{
public:
    explicit RemotePluginHostResponseThread(RemotePluginHostProxy& proxy);
    ~RemotePluginHostResponseThread() override;

protected:
    void run() override;
    void onThreadExit() override;

private:
    base::core::SmartPtr<RemotePluginHostProxy> mProxy;
};
