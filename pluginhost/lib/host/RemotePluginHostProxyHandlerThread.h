#pragma once

// RemotePluginHostProxyHandlerThread: the "request-reader" thread of the engine connection. It
// reads request batches from the main pipe (int32 count, then count requests, each as
// PluginHostRequest::read reads it) and hands each batch to the main thread
// (PluginHost::receiveRequests). A CreatedContextMenuRequest bypasses the main thread, which is
// blocked waiting for it (PluginHost::deliverContextMenu).
//
// A ShutdownRequest ends reading: the batch up to and including it is posted, then the thread
// waits (at most SHUTDOWN_TIMEOUT_MILLIS) for the main thread's RemotePluginHostProxyHandler::
// shutdown to release it; whatever followed the shutdown in the batch is dropped, since the
// stream is being closed. A wait that times out ends the process with code 1. Any failure to
// read (end of stream, broken pipe, an unknown type id, a malformed field) ends the process
// with code 1 through RemotePluginHostProxyHandler::onClientDied.
//
// Ownership: owned by the handler (counted); holds the handler's input stream. Points to the
// handler without a reference (the handler joins this thread before it goes).
// Threads: run() on its own thread; requestStop on the main thread.

#include <atomic>
#include <cstdint>

#include "base/core/InputStream.h"
#include "base/core/Semaphore.h"
#include "base/core/SmartPtr.h"
#include "base/core/Thread.h"

class PluginHost;
class RemotePluginHostProxyHandler;

class RemotePluginHostProxyHandlerThread : public base::core::Thread
{
public:
    // The wait for the main thread after a shutdown request; its time-out message names it.
    static constexpr uint32_t SHUTDOWN_TIMEOUT_MILLIS = 2000;

    RemotePluginHostProxyHandlerThread(RemotePluginHostProxyHandler& handler, PluginHost& host,
                                       const base::core::SmartPtr<base::core::InputStream>& input);
    ~RemotePluginHostProxyHandlerThread() override;

    // Main thread: sets the stop flag, releases the shutdown wait and closes the stream (a read
    // in progress ends). The caller joins afterwards.
    void requestStop();

protected:
    void run() override;

private:
    void readBatches();

    RemotePluginHostProxyHandler& mHandler;
    PluginHost& mHost;
    base::core::SmartPtr<base::core::InputStream> mInput;
    std::atomic<bool> mStop{false};
    base::core::Semaphore mShutdownSemaphore{0};
};
