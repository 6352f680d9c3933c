#include "host/RemotePluginHostResponseThread.h"

#include "host/RemotePluginHostProxy.h"

RemotePluginHostResponseThread::RemotePluginHostResponseThread(RemotePluginHostProxy& proxy)
    : Thread(base::core::String("Plugin respones"), base::core::ThreadPriority::Normal),
      mProxy(&proxy)
{
}

RemotePluginHostResponseThread::~RemotePluginHostResponseThread() = default;

void RemotePluginHostResponseThread::run()
{
    if (mProxy)
        mProxy->readResponses();
}

void RemotePluginHostResponseThread::onThreadExit()
{
    // The proxy may go with this reference; its destructor then runs on this thread.
    mProxy = nullptr;
    Thread::onThreadExit();
}
