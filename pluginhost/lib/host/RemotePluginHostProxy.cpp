/*
 * Runs the plug-in host as a child process and talks to it over named pipes. startHostProcess
 * creates the main server pipe, launches the host, waits for it to connect and starts a response
 * thread that runs readResponses. sendRequests writes request batches on the same connection, and
 * readResponses matches each answer to its pending request by async id. Audio pipes are created
 * one per live instance up to the shared memory's slot count, connected when the host's creation
 * reply arrives, and then lent to audio contexts through an array of atomic availability flags.
 * pluginHostDied and shutdown race on mClosed, so only the first of them performs the close.
 */
#include "host/RemotePluginHostProxy.h"

#include "base/core/Exception.h"
#include "base/core/Log.h"
#include "base/core/StringBuilder.h"
#include "host/HostProcessWatch.h"
#include "host/PluginAudioThreadContextManager.h"
#include "host/PluginHost.h"
#include "host/RemotePluginAudioContextProxy.h"
#include "host/RemotePluginHostProxyManager.h"
#include "host/RemotePluginHostResponseThread.h"
#include "protocol/AllRequests.h"
#include "protocol/PluginHostNotification.h"
#include "protocol/PluginHostResponse.h"

using base::core::IOException;
using base::core::LogSeverity;
using base::core::NamedPipe;
using base::core::NamedServerPipe;
using base::core::SmartPtr;
using base::core::String;
using base::core::StringBuilder;

namespace {

// Numbers the pipe ids of the proxies of this process; proxies may start on several threads.
std::atomic<int32_t> gHostProcessCounter{1};

String concat(const char* prefix, const String& text)
{
    StringBuilder builder;
    builder << prefix << text;
    return builder.toString();
}

String decimal(int32_t value)
{
    StringBuilder builder;
    builder << value;
    return builder.toString();
}

void logInfo(const String& message)
{
    // An empty String is passed as the log's first argument.
    base::core::log(String(), LogSeverity::Info, message);
}

}  // namespace

RemotePluginHostProxy::RemotePluginHostProxy(const SmartPtr<PluginHostProxyExecutor>& executor)
    : PluginHostProxy(executor)
{
}

RemotePluginHostProxy::~RemotePluginHostProxy()
{
    // The response thread is joined unless the destructor runs on that thread itself, which could
    // not join itself. It ends before the connection that its stream pointers point into is
    // released below.
    if (mResponseThread && !mResponseThread->isCurrentThread())
        mResponseThread->join();
    mResponseThread = nullptr;
    mAudioThreadProxies.clear();
    {
        std::lock_guard<std::mutex> lock(mPendingMutex);
        mPendingRequests.clear();
    }
    {
        std::lock_guard<std::mutex> lock(mPipesMutex);
        mServerPipes.clear();
    }
    mMainConnection = nullptr;
    mMainPipe = nullptr;
    // The process object ends a host it still holds (exit code 1) and reaps it.
    mHostProcess = nullptr;
}

void RemotePluginHostProxy::onUnreferenced()
{
    // This is the second time the count reached zero, after the shutdown below has released its
    // revived reference, so the object is deleted now.
    if (mReleasing) {
        Object::onUnreferenced();
        return;
    }
    mReleasing = true;
    // Alive again while shutting down; the release below deletes unless the shutdown handed out
    // references of its own (a posted failure), whose release deletes later.
    incrementRefCount();
    if (mStarted.load()) {
        // A failing shutdown is only logged, so the decrement still runs and the object is still
        // released.
        try {
            shutdown();
        } catch (const base::core::Exception& failure) {
            base::core::logError(concat("Error shutting down the plug-in host: ",
                                        failure.getMessage()));
        }
    }
    decrementRefCount();
}

int32_t RemotePluginHostProxy::peekHostProcessCounter()
{
    // Because start uses fetch_add, this is the counter value the next proxy to start will put in
    // its host id.
    return gHostProcessCounter.load();
}

int32_t RemotePluginHostProxy::getHostProcessId()
{
    // Answers 0 while no process object exists, that is, before start.
    return mHostProcess ? mHostProcess->getProcessId() : 0;
}

int32_t RemotePluginHostProxy::getHostExitCode() const
{
    return mHostProcess ? mHostProcess->getExitCode() : 0;
}

// ---- start --------------------------------------------------------------------------------

void RemotePluginHostProxy::start(RemotePluginHostProxyManager* manager,
                                  const String& executablePath, const String& clientName,
                                  int32_t sampleRate, int32_t blockSize, bool dpiAware)
{
    try {
        startHostProcess(manager, executablePath, clientName, sampleRate, blockSize, dpiAware);
    } catch (const base::core::Exception& failure) {
        // Clearing the manager keeps failAwaitingRequests from reporting a start that failed to
        // the manager. Any base::core::Exception reaches the caller wrapped as an IOException.
        mManager = nullptr;
        throw IOException(concat("Error initializing plug-in host process: ", failure.getMessage()));
    }
    logInfo(String("Plug-in host process successfully initialized"));
}

void RemotePluginHostProxy::startHostProcess(RemotePluginHostProxyManager* manager,
                                             const String& executablePath,
                                             const String& clientName, int32_t sampleRate,
                                             int32_t blockSize, bool dpiAware)
{
    mManager = manager;
    PluginAudioThreadContextManager* audio = PluginAudioThreadContextManager::get();
    if (!audio)
        throw IOException(String("No shared audio memory has been set up"));
    // The slot count sizes both the proxy vector and the flag array. Every flag starts at 0, so no
    // audio pipe can be claimed until connectAudioThread sets it to 1.
    mAudioSlotCount = audio->getSlotCount();
    mAudioThreadProxies.assign(static_cast<size_t>(mAudioSlotCount), nullptr);
    mAudioPipeAvailable.reset(new std::atomic<int32_t>[static_cast<size_t>(mAudioSlotCount)]);
    for (int32_t i = 0; i < mAudioSlotCount; ++i)
        mAudioPipeAvailable[static_cast<size_t>(i)].store(0);
    mHostProcess = new base::core::ChildProcess();

    StringBuilder id;
    // Produces the text "<process id>-<counter>"; for example, the second proxy started in process
    // 4120 gets "4120-2", because the counter starts at 1. This makes the pipe names unique per
    // proxy.
    id << host_process_watch::currentProcessId() << "-" << gHostProcessCounter.fetch_add(1);
    mHostId = id.toString();
    // The main server pipe exists before the host starts, so the host can connect to it.
    mMainPipe = createServerPipe(PluginHost::getMainPipeName(mHostId));

    // Numbers are passed to the host as decimal text, and the shared memory is passed by name.
    std::vector<String> arguments{executablePath,
                                  String("host"),
                                  clientName,
                                  mHostId,
                                  decimal(mAudioSlotCount),
                                  decimal(sampleRate),
                                  decimal(blockSize),
                                  String(dpiAware ? "dpi-aware" : "not-dpi-aware"),
                                  audio->getSharedMemory().getName()};
    mHostProcess->start(arguments);

    // Waits for the host to connect, bounded by mConnectionTimeoutMillis and given the host's
    // process id. A failure throws, and start turns it into its IOException.
    SmartPtr<NamedPipe> connection = host_process_watch::waitForConnection(
        *mMainPipe, mHostProcess->getProcessId(), mConnectionTimeoutMillis);
    // Recording the connection lets closeServerPipes close this connection's input rather than the
    // server pipe.
    recordConnection(*mMainPipe, connection);
    mMainConnection = connection;
    mResponseInput = connection->getInputStream().get();
    mRequestOutput = connection->getOutputStream().get();

    // A response thread left from an earlier start is joined before it is replaced.
    if (mResponseThread)
        mResponseThread->join();
    mResponseThread = new RemotePluginHostResponseThread(*this);
    mResponseThread->start();
    // mStarted is set last, so onUnreferenced shuts down only a host that was fully started.
    mStarted = true;
}

SmartPtr<NamedServerPipe> RemotePluginHostProxy::createServerPipe(const String& name)
{
    std::lock_guard<std::mutex> lock(mPipesMutex);
    SmartPtr<NamedServerPipe> pipe = new NamedServerPipe(name, true, true);
    // The entry has no connection until recordConnection fills it in.
    mServerPipes.push_back({pipe, nullptr});
    return pipe;
}

void RemotePluginHostProxy::recordConnection(NamedServerPipe& server,
                                             const SmartPtr<NamedPipe>& connection)
{
    std::lock_guard<std::mutex> lock(mPipesMutex);
    for (ServerPipeEntry& entry : mServerPipes) {
        if (entry.server.get() == &server)
            entry.connection = connection;
    }
}

void RemotePluginHostProxy::closeServerPipes(bool everything)
{
    std::lock_guard<std::mutex> lock(mPipesMutex);
    for (ServerPipeEntry& entry : mServerPipes) {
        // With everything set, every server pipe is closed. Otherwise only the pipes that never
        // got a connection are closed; for connected pipes only the input of the connection is
        // closed, and an IOException from that close is ignored.
        if (everything || !entry.connection) {
            entry.server->close();
            continue;
        }
        try {
            entry.connection->getInputStream()->close();
        } catch (const IOException&) {
        }
    }
}

// ---- instances ----------------------------------------------------------------------------

int32_t RemotePluginHostProxy::createPluginInstance(
    int32_t pluginApi, const String& pluginLocation, const String& pluginId,
    const String& presetName, const String& undoHistoryFilePath, int32_t undoStateId,
    bool isUndoStateMoreRecentThanSavedState, int32_t sampleRate, int32_t blockSize,
    bool realtime, int32_t channelPurpose, const String& text1, const String& text2,
    const SmartPtr<PluginHostAsyncReplyHandler>& replyHandler,
    PluginHostNotificationListener* listener)
{
    const int32_t n = mAudioThreadProxyCount.load();
    // live is the number of live instances before this one.
    const int32_t live = mLiveInstanceCount++;
    int32_t audioThreadIndex = -1;
    // A new audio pipe is made only while pipes are fewer than slots and not more than the live
    // instances. Example with 2 slots: the first instance (n 0, live 0) gets pipe 0 and the second
    // (n 1, live 1) gets pipe 1, while a third gets -1 because n 2 is not below 2. A second
    // instance created after the first was destroyed has n 1 and live 0, so it gets no new pipe.
    if (n < mAudioSlotCount && n <= live) {
        logInfo(concat("Creating plugin audio thread proxy ", decimal(n)));
        try {
            SmartPtr<NamedServerPipe> pipe =
                createServerPipe(PluginHost::getWorkerPipeName(mHostId, n));
            mAudioThreadProxies[static_cast<size_t>(n)] = new PluginAudioThreadProxy(pipe, n);
            // The count is raised only after the proxy is stored, so a reader that loads the count
            // finds the entry filled.
            mAudioThreadProxyCount.store(n + 1);
            audioThreadIndex = n;
        } catch (const IOException& failure) {
            const String message = concat(
                "Could not create named pipe for new audio thread communication: ",
                failure.getMessage());
            base::core::logError(message);
            if (replyHandler)
                replyHandler->errorReceived(message);
            // A pipe that cannot be created declares the whole host dead; the handler hears the
            // message and the caller gets -1.
            pluginHostDied(message);
            return -1;
        }
    }
    return queueCreatePluginInstance(audioThreadIndex, pluginApi, pluginLocation, pluginId,
                                     presetName, undoHistoryFilePath, undoStateId,
                                     isUndoStateMoreRecentThanSavedState, sampleRate, blockSize,
                                     realtime, channelPurpose, text1, text2, replyHandler,
                                     listener);
}

void RemotePluginHostProxy::destroyPluginInstance(int32_t instanceId)
{
    // Keeps the live count that createPluginInstance compares against when it decides on a new
    // audio pipe; unloadPlugin lowers it in the same way.
    --mLiveInstanceCount;
    PluginHostProxy::destroyPluginInstance(instanceId);
}

void RemotePluginHostProxy::unloadPlugin(int32_t instanceId,
                                         const SmartPtr<PluginHostAsyncReplyHandler>& replyHandler)
{
    --mLiveInstanceCount;
    PluginHostProxy::unloadPlugin(instanceId, replyHandler);
}

SmartPtr<PluginAudioContext> RemotePluginHostProxy::createAudioContext(int32_t instanceId,
                                                                       const PluginIOState& ioState,
                                                                       int32_t maxFrames)
{
    // Each call makes a new context proxy that refers to this proxy; the context claims a pipe
    // only when it attaches.
    return new RemotePluginAudioContextProxy(*this, instanceId, maxFrames, ioState);
}

int32_t RemotePluginHostProxy::tryClaimAudioThread()
{
    // After a death or a shutdown, nothing is handed out.
    if (mClosed.load() != 0)
        return -1;
    const int32_t count = mAudioThreadProxyCount.load(std::memory_order_acquire);
    for (int32_t i = 0; i < count; ++i) {
        int32_t expected = 1;
        // Claims the first pipe whose flag is 1 by setting it to 0, and the acquire order pairs
        // with the release stores in connectAudioThread and releaseAudioThread. Only connected
        // pipes ever hold 1, and -1 means that none is free.
        if (mAudioPipeAvailable[static_cast<size_t>(i)].compare_exchange_strong(
                expected, 0, std::memory_order_acquire))
            return i;
    }
    return -1;
}

void RemotePluginHostProxy::releaseAudioThread(int32_t index)
{
    // The pipes of a dead or shut down host are never handed out again.
    if (index >= 0 && index < mAudioSlotCount && mClosed.load() == 0)
        mAudioPipeAvailable[static_cast<size_t>(index)].store(1, std::memory_order_release);
}

// ---- requests out -------------------------------------------------------------------------

void RemotePluginHostProxy::registerAwaitingReply(const SmartPtr<PluginHostRequest>& request)
{
    // The base registration runs first, then the async id is given out under mPendingMutex, so
    // each pending request has its own id.
    PluginHostProxy::registerAwaitingReply(request);
    std::lock_guard<std::mutex> lock(mPendingMutex);
    const int32_t id = mNextAsyncId++;
    request->_asyncRequestId = id;
    mPendingRequests.emplace(id, request);
}

void RemotePluginHostProxy::sendRequests(const RequestList& requests)
{
    try {
        if (!mRequestOutput)
            throw IOException(
                String("Attempting to send requst to plug-in host process with no output stream"));
        base::core::OutputStream& out = *mRequestOutput;
        // A batch is the request count followed, for each request, by its type id, its async id
        // when it awaits a reply, and its fields, with one flush at the end.
        out.writeInt32(static_cast<int32_t>(requests.size()));
        for (const SmartPtr<PluginHostRequest>& request : requests) {
            // Once the proxy is closed, only a ShutdownRequest is written, and any other request
            // ends the batch through the IOException path.
            if (mClosed.load() != 0 && !dynamic_cast<ShutdownRequest*>(request.get()))
                throw IOException(String("Communication lost with plugin host process"));
            out.writeInt32(request->getTypeId());
            if (request->awaitsReply())
                out.writeInt32(request->_asyncRequestId);
            request->writeFields(out);
        }
        out.flush();
    } catch (const IOException& failure) {
        const String reason = concat("Error sending request to plug-in host: ", failure.getMessage());
        pluginHostDied(reason);
        // Requests made after the host had died would otherwise wait for ever.
        if (mDied.load()) {
            SmartPtr<RemotePluginHostProxy> self(this);
            if (getExecutor().isExecutorThread())
                failAwaitingRequests(reason);
            else
                getExecutor().execute([self, reason] { self->failAwaitingRequests(reason); });
        }
    }
}

// ---- responses in -------------------------------------------------------------------------

SmartPtr<PluginHostRequest> RemotePluginHostProxy::takePendingRequest(int32_t asyncId)
{
    std::lock_guard<std::mutex> lock(mPendingMutex);
    auto found = mPendingRequests.find(asyncId);
    if (found == mPendingRequests.end())
        return nullptr;
    SmartPtr<PluginHostRequest> request = found->second;
    // The entry is erased when it is taken, so each async id is answered only once, and a repeated
    // or unknown id gives null.
    mPendingRequests.erase(found);
    return request;
}

void RemotePluginHostProxy::connectAudioThread(int32_t index)
{
    try {
        // The index comes from a creation request. One at or above the current pipe count is
        // treated as a host failure.
        if (index < 0 || index >= mAudioThreadProxyCount.load())
            throw IOException(concat("No audio pipe was made with index ", decimal(index)));
        PluginAudioThreadProxy& proxy = *mAudioThreadProxies[static_cast<size_t>(index)];
        SmartPtr<NamedPipe> connection = host_process_watch::waitForConnection(
            *proxy.getPipe(), mHostProcess->getProcessId(), mConnectionTimeoutMillis);
        recordConnection(*proxy.getPipe(), connection);
        proxy.setConnection(connection);
        // The pipe becomes claimable only after the host has connected to it.
        mAudioPipeAvailable[static_cast<size_t>(index)].store(1, std::memory_order_release);
    } catch (const IOException& failure) {
        const String message =
            concat("Error connecting to audio thread to communicate with plug-ins host: ",
                   failure.getMessage());
        base::core::logError(message);
        // An audio pipe that fails to connect declares the whole host dead.
        pluginHostDied(message);
    }
}

void RemotePluginHostProxy::readResponses()
{
    base::core::InputStream& in = *mResponseInput;
    // The loop ends only when mClosed is set, and a read failure sets it through pluginHostDied.
    while (mClosed.load() == 0) {
        ResponseList batch;
        try {
            const uint32_t count = static_cast<uint32_t>(in.readInt32());
            for (uint32_t i = 0; i < count; ++i) {
                const int32_t asyncId = in.readInt32();
                // Async id 0 marks a notification. It is always read, so the stream stays in step,
                // but it is dropped once the proxy is closed.
                if (asyncId == 0) {
                    SmartPtr<PluginHostNotification> notification =
                        PluginHostNotification::read(in);
                    if (mClosed.load() == 0)
                        batch.emplace_back(notification.get());
                    continue;
                }
                SmartPtr<PluginHostRequest> request = takePendingRequest(asyncId);
                // An id with no pending request is treated as a broken stream, and the host is
                // declared dead.
                if (!request)
                    throw IOException(concat("Invalid async request id ", decimal(asyncId)));
                if (auto* creation = dynamic_cast<CreatePluginInstanceRequest*>(request.get())) {
                    if (creation->_audioThreadIndex != -1)
                        connectAudioThread(creation->_audioThreadIndex);
                }
                // true means the request itself reads its reply's fields; false means an error
                // text follows.
                if (in.readBool()) {
                    SmartPtr<PluginHostReply> reply = request->createReply(in);
                    reply->_request = request;
                    batch.emplace_back(reply.get());
                } else {
                    const String text = in.readString();
                    // Also without a reply handler: the error reply takes the request off the
                    // awaited list (its handler, when there is none, is simply not called).
                    if (mClosed.load() == 0) {
                        SmartPtr<PluginHostReply> reply = new PluginHostErrorReply(text);
                        reply->_request = request;
                        batch.emplace_back(reply.get());
                    }
                }
            }
            // A batch made only of dropped entries is not processed.
            if (!batch.empty())
                processResponses(batch);
        } catch (const base::core::Exception& failure) {
            // Any base::core::Exception during a batch discards the entries collected so far and
            // closes the proxy, which ends the loop.
            pluginHostDied(concat("Could not read repsonses: ", failure.getMessage()));
        }
    }
}

// ---- the end ------------------------------------------------------------------------------

void RemotePluginHostProxy::pluginHostDied(const String& reason)
{
    base::core::logError(reason);
    // Pipes are closed on every call, even when the proxy is already closed; only the steps after
    // the exchange run once.
    closeServerPipes(false);
    int32_t expected = 0;
    if (!mClosed.compare_exchange_strong(expected, 1))
        return;
    // mDied tells sendRequests that the close came from a failure and not from shutdown.
    mDied = true;
    SmartPtr<RemotePluginHostProxy> self(this);
    if (getExecutor().isExecutorThread())
        failAwaitingRequests(reason);
    else
        getExecutor().execute([self, reason] { self->failAwaitingRequests(reason); });
    logInfo(String("Killing pluginhost process"));
    // The host is terminated with exit code 1 only if a process is still held.
    if (mHostProcess && mHostProcess->hasProcess())
        mHostProcess->terminate(1);
}

void RemotePluginHostProxy::failAwaitingRequests(const String& reason)
{
    PluginHostProxy::failAwaitingRequests(reason);
    {
        std::lock_guard<std::mutex> lock(mPendingMutex);
        // Requests still in the map can no longer be answered, so a late response with their id
        // will be treated as invalid.
        mPendingRequests.clear();
    }
    RemotePluginHostProxyManager* manager = mManager.load();
    // The exchange reports the death to the manager at most once, even if this runs several times.
    if (manager && !mManagerTold.exchange(true))
        manager->pluginHostDied(*this, reason);
}

void RemotePluginHostProxy::shutdown()
{
    int32_t expected = 0;
    // Only the first caller to close sends the shutdown. A caller after a death, or a second
    // shutdown, just waits for the host's exit.
    if (mClosed.compare_exchange_strong(expected, 1)) {
        logInfo(String("Sending a shutdown request to the plugin host"));
        const int32_t count = mAudioThreadProxyCount.load();
        for (int32_t i = 0; i < count; ++i) {
            PluginAudioThreadProxy* audio = mAudioThreadProxies[static_cast<size_t>(i)].get();
            if (!audio || !audio->isConnected())
                continue;
            try {
                // Byte 4 is the Shutdown command of the host's audio threads. The output is then
                // closed, and a failure on one pipe is logged without stopping the others.
                audio->output().writeByte(4);
                audio->output().flush();
                audio->output().close();
            } catch (const IOException& failure) {
                base::core::logError(concat(
                    "Error shutting down the output pipe for remote audio thread: ",
                    failure.getMessage()));
            }
        }
        PluginHostProxy::shutdown();
        // The host ends by itself after the request; the pipes close once it has (a host that
        // still writes its last responses meets an open pipe).
        waitForHostExit();
        // All pipes, connected or not, are closed only after the host has exited, and only then is
        // the response thread joined.
        closeServerPipes(true);
        if (mResponseThread && !mResponseThread->isCurrentThread())
            mResponseThread->join();
        return;
    }
    waitForHostExit();
}

void RemotePluginHostProxy::waitForHostExit()
{
    // The mutex and mExitReported make the wait and the exit log happen once, whichever of
    // shutdown and shutdown-after-death gets here first.
    std::lock_guard<std::mutex> lock(mExitMutex);
    if (!mHostProcess || mExitReported)
        return;
    logInfo(String("Waiting for plugin host process to exit"));
    if (mHostProcess->hasProcess() &&
        !host_process_watch::waitForProcessEnd(mHostProcess->getProcessId(),
                                               mConnectionTimeoutMillis)) {
        base::core::logError(String("The plug-in host process did not exit in time: killing it"));
        mHostProcess->terminate(1);
    }
    // This reaps the process and gives its exit code after the wait or the termination.
    const int32_t code = mHostProcess->waitForExit();
    mExitReported = true;
    logInfo(concat("Plugin host process exited with code: ", decimal(code)));
}
