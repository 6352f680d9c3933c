#pragma once
// RemotePluginHostProxy: the PluginHostProxy that drives the host program in a process of its
// own, as the engine does. start() launches the program with the "host" action, makes the server
// ends of the pipes it connects to and waits for its connection; request batches go out on the
// main pipe, response batches are read by the proxy's response thread. An audio pipe (one host
// audio thread) is made per instance while more instances live than pipes exist, up to the
// audio slot count; RemotePluginAudioContextProxy sends audio commands over them.
//
// The host's death (a broken pipe, garbage on it, a process that ended) is declared once: the
// pipes are closed, every waiting request fails with "Plugin host died: " + reason, the manager
// is told and the process is killed; shutdown() or the destructor reaps it. The orderly end:
// the shutdown byte on every audio pipe, a ShutdownRequest, then the wait for the exit.
//
// Waits on the host never outlast it: the connection waits (main pipe at start, audio pipes
// after a creation reply) end when the host process ends or after the connection time-out.
//
// Ownership: counted. The response thread holds a reference while it runs, so a proxy dropped
// by its client lives until the connection ends. The proxy owns the child process, the server
// pipes, the audio thread proxies and the requests awaiting their replies (by async id).
// Threads: request operations, start and shutdown on the client's thread; the response thread
// reads; audio context proxies claim audio pipes on the client's audio threads;
// pluginHostDied from any of them. Shared state: closed, the free flags and the counts are
// atomics; pendingRequests and serverPipes have their own locks (never held together).
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "base/core/ChildProcess.h"
#include "base/core/NamedPipe.h"
#include "host/PluginAudioThreadProxy.h"
#include "host/PluginHostProxy.h"

class RemotePluginHostProxyManager;
class RemotePluginHostResponseThread;

class RemotePluginHostProxy : public PluginHostProxy
{
public:
    // The default bound on each wait for the host's connection (a host that starts under a
    // sanitizer on a loaded machine takes a few seconds).
    static constexpr int32_t DEFAULT_CONNECTION_TIMEOUT_MILLIS = 30000;

    explicit RemotePluginHostProxy(const base::core::SmartPtr<PluginHostProxyExecutor>& executor);
    ~RemotePluginHostProxy() override;

    // Starts and connects the host program. The process-wide PluginAudioThreadContextManager
    // must exist as the server. IOException "Error initializing plug-in host process: " + the
    // failure; what was set up stays (the destructor ends it).
    void start(RemotePluginHostProxyManager* manager, const base::core::String& executablePath,
               const base::core::String& clientName, int32_t sampleRate, int32_t blockSize,
               bool dpiAware);
    // Before start: the bound on each connection wait.
    void setConnectionTimeoutMillis(int32_t millis) { mConnectionTimeoutMillis = millis; }

    // Any thread: declares the host dead (see the header comment). Only the first call (and
    // none after shutdown) fails the waiting requests, tells the manager and kills the process.
    void pluginHostDied(const base::core::String& reason);

    int32_t getHostProcessId() override;
    bool isInProcess() override { return false; }
    int32_t createPluginInstance(
        int32_t pluginApi, const base::core::String& pluginLocation,
        const base::core::String& pluginId, const base::core::String& presetName,
        const base::core::String& undoHistoryFilePath, int32_t undoStateId,
        bool isUndoStateMoreRecentThanSavedState, int32_t sampleRate, int32_t blockSize,
        bool realtime, int32_t channelPurpose, const base::core::String& text1,
        const base::core::String& text2,
        const base::core::SmartPtr<PluginHostAsyncReplyHandler>& replyHandler,
        PluginHostNotificationListener* listener) override;
    void destroyPluginInstance(int32_t instanceId) override;
    void unloadPlugin(int32_t instanceId,
                      const base::core::SmartPtr<PluginHostAsyncReplyHandler>& replyHandler)
        override;
    base::core::SmartPtr<PluginAudioContext> createAudioContext(int32_t instanceId,
                                                                const PluginIOState& ioState,
                                                                int32_t maxFrames) override;
    // The orderly end; waits for the host process (also after its death: then it reaps it).
    void shutdown() override;
    void registerAwaitingReply(const base::core::SmartPtr<PluginHostRequest>& request) override;
    void sendRequests(const RequestList& requests) override;
    PluginHost* getLocalPluginHost() override { return nullptr; }
    void failAwaitingRequests(const base::core::String& reason) override;

    const base::core::String& getHostId() const { return mHostId; }
    bool isClosed() const { return mClosed.load() != 0; }
    int32_t getAudioSlotCount() const { return mAudioSlotCount; }
    int32_t getAudioThreadProxyCount() const { return mAudioThreadProxyCount.load(); }
    // The host's exit code once shutdown has reaped it.
    int32_t getHostExitCode() const;

    // For RemotePluginAudioContextProxy (client audio threads): claims a connected, free host
    // audio thread by compare-and-swap; -1 when there is none right now.
    int32_t tryClaimAudioThread();
    void releaseAudioThread(int32_t index);
    PluginAudioThreadProxy& getAudioThreadProxy(int32_t index) const
    {
        return *mAudioThreadProxies[static_cast<size_t>(index)];
    }

    // The process-wide counter that numbers each proxy's pipe id.
    static int32_t peekHostProcessCounter();

protected:
    void onUnreferenced() override;

private:
    friend class RemotePluginHostResponseThread;

    void startHostProcess(RemotePluginHostProxyManager* manager,
                          const base::core::String& executablePath,
                          const base::core::String& clientName, int32_t sampleRate,
                          int32_t blockSize, bool dpiAware);
    base::core::SmartPtr<base::core::NamedServerPipe> createServerPipe(
        const base::core::String& name);
    // Remembers the connection a server pipe handed out (for closing it).
    void recordConnection(base::core::NamedServerPipe& server,
                          const base::core::SmartPtr<base::core::NamedPipe>& connection);
    // After a death only the reading sides of connections are closed (a client thread may be
    // writing; the host is killed anyway) and unconnected servers are closed; the orderly end
    // closes everything.
    void closeServerPipes(bool everything);
    // Response thread: the reading loop.
    void readResponses();
    // Response thread: takes the request awaiting the reply numbered asyncId, or null.
    base::core::SmartPtr<PluginHostRequest> takePendingRequest(int32_t asyncId);
    void connectAudioThread(int32_t index);
    void waitForHostExit();

    std::atomic<RemotePluginHostProxyManager*> mManager{nullptr};
    int32_t mAudioSlotCount = 0;
    std::unique_ptr<std::atomic<int32_t>[]> mAudioPipeAvailable;
    std::vector<base::core::SmartPtr<PluginAudioThreadProxy>> mAudioThreadProxies;
    std::atomic<int32_t> mAudioThreadProxyCount{0};
    base::core::SmartPtr<base::core::ChildProcess> mHostProcess;
    std::atomic<int32_t> mClosed{0};
    // Set by the death (not by shutdown); the manager hears of it once.
    std::atomic<bool> mDied{false};
    std::atomic<bool> mManagerTold{false};
    std::atomic<bool> mStarted{false};
    base::core::SmartPtr<base::core::NamedServerPipe> mMainPipe;
    base::core::SmartPtr<base::core::NamedPipe> mMainConnection;
    std::mutex mPipesMutex;
    struct ServerPipeEntry {
        base::core::SmartPtr<base::core::NamedServerPipe> server;
        base::core::SmartPtr<base::core::NamedPipe> connection;
    };
    std::vector<ServerPipeEntry> mServerPipes;
    base::core::String mHostId;
    base::core::InputStream* mResponseInput = nullptr;
    base::core::OutputStream* mRequestOutput = nullptr;
    int32_t mNextAsyncId = 1;
    base::core::SmartPtr<RemotePluginHostResponseThread> mResponseThread;
    std::mutex mPendingMutex;
    std::unordered_map<int32_t, base::core::SmartPtr<PluginHostRequest>> mPendingRequests;
    int32_t mLiveInstanceCount = 0;
    int32_t mConnectionTimeoutMillis = DEFAULT_CONNECTION_TIMEOUT_MILLIS;
    // Serialises the waits for the process's end (shutdown on the client, the destructor).
    std::mutex mExitMutex;
    // The end has been waited for and logged (under mExitMutex): a later shutdown, such as the
    // release's after the client's own, keeps the code and logs nothing again.
    bool mExitReported = false;
    // onUnreferenced has run its shutdown; the next release deletes.
    bool mReleasing = false;
};
