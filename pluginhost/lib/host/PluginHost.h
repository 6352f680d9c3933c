#pragma once

// PluginHost: the plug-in host's central object, one per process. It owns the main thread's
// event loop and everything that runs on it: actions posted from other threads (requests from
// the client, batches of them, functions posted by plug-in code), the 40 ms tick, watched file
// descriptors (the X11 connection, plug-in descriptors), the queue of actions that wait while
// another one runs, the functions that run when the current event ends, and the plug-in thread
// pool "PluginsThreadPool".
//
// Events. Every unit of main-thread work runs inside an event (beginEvent / endEvent): each
// dispatched posted action, each tick and each watched descriptor's callback. Closing the
// outermost part of an event runs the functions queued with runAtEndOfEvent and sends the
// handler's queued replies and notifications as one batch.
//
// Actions run one at a time in arrival order: one that arrives while another runs (a plug-in's
// modal wait runs a nested loop) waits in pendingActions and runs when the running one ends;
// only an urgent action (CheckIsRespondingRequest) runs at once.
//
// Ownership: counted (SmartPtr); create() gives the first reference. The host owns its event
// loop, the plug-in thread pool and the queued actions and functions. The handler is held by
// whoever made it (the engine connection by the program entry) and points back with a reference;
// the host keeps a plain pointer to it. The host owns its module registry (the loaded plug-in
// modules and those waiting to be unloaded) and its instance registry; instances are released
// before the modules. The process-wide current host is a plain pointer set by
// the constructor and cleared by the destructor.
//
// Threads: the thread that constructs the host is its main thread. asyncExec,
// asyncExecFunction, execOnMainThread, receiveRequests, stopPlatformLoop, requestShutdown,
// deliverContextMenu, isMainThread, acquireThreadPool and the plain getters of fixed values may
// be called from any thread; everything else belongs to the main thread.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "base/core/Object.h"
#include "base/core/Semaphore.h"
#include "base/core/SmartPtr.h"
#include "base/core/String.h"
#include "host/KeyPassThrough.h"
#include "plugin/PluginModuleRegistry.h"
#include "plugin/PluginObjectRegistry.h"

namespace base::core {
class ThreadPool;
}  // namespace base::core

class ContextMenuInfo;
class CountedThreadPool;
class MainThreadLoop;
class PluginHostAction;
class PluginHostProxyHandler;
class PluginInstance;
class PluginHostRequest;
class DisplayConnection;

class PluginHost : public base::core::Object
{
public:
    // The milliseconds between two ticks of the main thread.
    static constexpr int32_t TICK_MILLIS = 40;

    // Constructs the host on the calling thread (which becomes its main thread), takes the first
    // reference and prepares the main thread (initPlatform). When that throws, the host is
    // released and the exception passes on.
    static base::core::SmartPtr<PluginHost> create(bool dpiAware);

    // The process-wide current host (no reference), or null.
    static PluginHost* getCurrent();

    // Pipe names of a connection (pipe id "7-1": "zelvor/engine/plugin7-1/main",
    // "zelvor/engine/plugin7-1/worker12"); the client and the host build them alike.
    static base::core::String getMainPipeName(const base::core::String& pipeId);
    static base::core::String getWorkerPipeName(const base::core::String& pipeId, int32_t n);

    explicit PluginHost(bool dpiAware);
    ~PluginHost() override;

    PluginHost(const PluginHost&) = delete;
    PluginHost& operator=(const PluginHost&) = delete;

    // --- Main thread and its loop -----------------------------------------------------------

    // Main thread: makes the event loop (its action queue exists from here on; posts before
    // this fail), arms the tick and, when DISPLAY is set, opens the X11 connection and watches
    // it. A second call does nothing.
    void initPlatform();
    // Main thread: runs the loop until a stop ends this run, then logs
    // "PluginHost: platform run loop finished". Actions posted before the run wait for it.
    void runPlatformLoop();
    // Main thread: runs the loop nested inside the current unit of work (a modal wait) until a
    // stop ends this run. Stops end the innermost run first.
    void runNestedLoop();
    // Any thread: ends the innermost run of the loop once the actions posted before the stop
    // have run. On the main thread it returns at once; on any other thread it returns when the
    // run that took the stop has ended (or at once when the loop is gone).
    void stopPlatformLoop();

    // Any thread: whether the caller is the host's main thread.
    bool isMainThread() const;
    uint32_t getMainThreadId() const { return mMainThreadId; }

    // Any thread: posts the action to the main thread (the post holds a reference); never runs
    // it itself. When the loop is gone the action is released unrun and one line is printed on
    // standard error (once per host).
    void asyncExec(const base::core::SmartPtr<PluginHostAction>& action);
    // Any thread: wraps the function in a LambdaPluginHostAction and posts it; never runs it
    // itself, also not on the main thread.
    void asyncExecFunction(std::function<void()> function);
    // Any thread: runs the function at once on the main thread, else posts it. An empty function
    // on the main thread throws std::bad_function_call.
    void execOnMainThread(std::function<void()> function);

    // Main thread: adds or removes a watched descriptor. The callback runs inside an event of
    // its own whenever the descriptor is readable. Returns the watch id.
    int32_t addFileDescriptorWatch(int fd, std::function<void()> onReadable);
    // Main thread: the same for the conditions in events (MainThreadLoop::kWatch* bits); the
    // callback gets the ready bits. Throws IOException when the system refuses the descriptor.
    int32_t addFileDescriptorWatch(int fd, uint32_t events, std::function<void(uint32_t)> onReady);
    // Main thread: false for an unknown watch or a refused change.
    bool modifyFileDescriptorWatch(int32_t watchId, uint32_t events);
    void removeFileDescriptorWatch(int32_t watchId);
    // Main thread: MainThreadLoop::serveSocketWatch; unknown ids are ignored.
    void serveSocketWatch(int32_t watchId);
    // Main thread: a timer whose callback runs inside an event of its own every periodMillis
    // (late periods coalesced) until removeTimer. Ids count from 1. Throws IOException when the
    // system refuses a timer.
    int32_t addTimer(uint32_t periodMillis, std::function<void()> onTimer);
    void removeTimer(int32_t timerId);

    // Main thread: the tick, every TICK_MILLIS (a late tick is not repeated). Runs inside an
    // event: the idle work of the started instances, then the unloading of modules released
    // PluginModuleRegistry::UNLOAD_DELAY_MILLIS or more ago.
    void onTimer();

    // --- Events ------------------------------------------------------------------------------

    // Main thread: opens an event; inside an open event the functions queued so far run first.
    void beginEvent();
    // Main thread: runs the queued end-of-event functions, closes the innermost event and sends
    // the handler's queued responses.
    void endEvent();
    // Any thread: the caller is the main thread and an event is open.
    bool isProcessingEventOnMainThread() const;
    // Main thread: queues a function to run when the current event closes (or when a nested
    // event opens). Outside an event it waits for the next event's end.
    void runAtEndOfEvent(std::function<void()> function);
    // Main thread, inside an event: runs the queued functions, including those queued meanwhile.
    void runRunnablesAtEndOfEvent();

    // --- Actions and requests ----------------------------------------------------------------

    // Main thread: runs an action that reached the main thread, or queues it while another one
    // runs (urgent actions run at once, nested).
    void executeAction(PluginHostAction& action);
    // Any thread (the request reader): hands one batch to the main thread. Nothing for an empty
    // batch, the request itself for one, a CompositePluginHostRequest for several.
    void receiveRequests(const std::vector<base::core::SmartPtr<PluginHostRequest>>& batch);
    // Main thread: runs one request (execute), with trace lines around it.
    void runRequest(PluginHostRequest& request);

    // Main thread: (re)creates the "PluginsThreadPool" pool with realtime or below-normal
    // priority; the same mode keeps the pool.
    void setRealtime(bool realtime);
    bool isRealtime() const { return mIsRealtime; }
    base::core::ThreadPool* getThreadPool() const;
    // Any thread (audio threads included: no lock, no allocation, no system call): a counted
    // reference to the current pool, or null before setRealtime. The pool stays usable while
    // the reference is held, also after a switch of the real-time mode replaced it.
    base::core::SmartPtr<CountedThreadPool> acquireThreadPool() const;

    // Any thread: asks the main loop to end, once; later calls do nothing.
    void requestShutdown();
    bool isShutdownRequested() const { return mShutdownRequested.load(); }

    // How long the main thread waits for the engine's answer to a context-menu notification.
    static constexpr uint32_t CONTEXT_MENU_TIMEOUT_MILLIS = 5000;

    // Reader thread: hands over the client's answer to a context-menu notification. The answer
    // carries nothing that names its question, so answers are matched by order: an answer owed
    // to a request that gave up waiting is dropped when it comes, and an answer while no
    // request waits is dropped too (it can belong to no later request).
    void deliverContextMenu(const base::core::SmartPtr<ContextMenuInfo>& menu);
    // Main thread: opens a request (the slot is emptied), runs send (which sends the
    // notification), then waits, running no events, for the answer for at most the context-menu
    // time-out. Null when no answer came in time (logged; its answer will be dropped when it
    // comes) or when the answer held no menu.
    base::core::SmartPtr<ContextMenuInfo> requestContextMenu(const std::function<void()>& send);
    // Tests: a shorter time-out.
    void setContextMenuTimeoutMillis(uint32_t millis) { mContextMenuTimeoutMillis = millis; }
    uint32_t getContextMenuTimeoutMillis() const { return mContextMenuTimeoutMillis.load(); }
    // How long a plug-in thread waits for the main thread to answer its menu call: the main
    // thread's own wait for the engine, and as much again for the work queued before it.
    uint32_t getOffMainThreadContextMenuWaitMillis() const { return 2 * getContextMenuTimeoutMillis(); }
    // Answers owed to requests that gave up (tests).
    uint32_t getLateContextMenuAnswersOwed() const;

    // --- Plug-in instances ---------------------------------------------------------------------

    // The instance registered under that id, or null (any thread; no lock, no allocation). The
    // pointer is valid while the instance stays registered, which only the main thread changes.
    PluginInstance* getPluginInstance(int32_t instanceId) const;
    // Any thread (the audio command server): the instance registered under that id, admitted
    // through its audio gate, or null (no such instance, or its gate is closed). The caller must
    // call leaveAudio() on it when the command is done; until then the instance, its IO state
    // and its audio context stay as they are. Lock-free, no allocation, no system call.
    PluginInstance* admitPluginInstanceForAudio(int32_t instanceId) const noexcept;
    // Main thread: the registry of instances by id (instance creation registers here).
    PluginObjectRegistry<PluginInstance>& getPluginInstances() { return mInstances; }
    // Main thread: closes the instance's audio gate and waits for the audio threads inside,
    // then shuts the instance down, unregisters it and counts its module's instance as gone.
    // The module stays loaded; unloading unused modules is separate. When an audio thread is
    // still inside after the audio leave time-out (a plug-in that hangs), the instance is
    // unregistered at once and torn down by the first tick after that thread has left; its
    // module stays counted until then (the thread may still run the module's code).
    void destroyPluginInstance(PluginInstance& instance);
    // Main thread: the module of this format and path, in use, revived from the modules
    // waiting to be unloaded, or newly loaded (see PluginModuleRegistry). Never null: an
    // unknown format and loading failures throw (PluginException family).
    Plugin* findOrLoadPlugin(int32_t apiType, const base::core::String& path);
    // Main thread: creates an instance of pluginId from the module of apiType and path,
    // registers it under instanceId and counts it on its module. The instance comes back set up
    // by its format but neither activated nor connected to the handler. The id comes from the
    // client: a negative id, one above the registry's limit or one already registered throws
    // PluginException before any module is asked. Failures leave nothing registered or counted;
    // a module loaded for the attempt stays loaded until unloadUnusedPlugins.
    void createPluginInstance(base::core::SmartPtr<PluginInstance>& out, int32_t instanceId,
                              int32_t apiType, const base::core::String& path,
                              const base::core::String& pluginId, int32_t sampleRate,
                              int32_t blockSize, bool realtime, int32_t channelPurpose,
                              const base::core::String& creationTextA,
                              const base::core::String& creationTextB);
    // Main thread: unloads every module without instances at once (shutdown).
    void unloadUnusedPlugins();
    // Main thread: the loaded modules and those waiting for unloading.
    PluginModuleRegistry& getPluginModules() { return mModules; }

    // --- Plain state -------------------------------------------------------------------------

    PluginHostProxyHandler* getHandler() const { return mHandler; }
    void setHandler(PluginHostProxyHandler* handler) { mHandler = handler; }
    // Any thread: the request reader asks it for every batch it hands over.
    bool isTracing() const { return mIsTracing.load(std::memory_order_relaxed); }
    void setTracing(bool tracing) { mIsTracing.store(tracing, std::memory_order_relaxed); }
    bool isDpiAware() const { return mIsDpiAware; }
    bool isComputerKeyboardNoteInputEnabled() const { return mIsComputerKeyboardNoteInputEnabled; }
    void setComputerKeyboardNoteInputEnabled(bool enabled)
    {
        mIsComputerKeyboardNoteInputEnabled = enabled;
    }
    int32_t getEventDepth() const { return mEventDepth; }
    // Main thread: the window system connection, or null when the host runs headless.
    DisplayConnection* getDisplayConnection() const { return mDisplay.get(); }
    // The keys forwarded to the client's window and still held.
    KeyPassThrough& getKeyPassThrough() { return mKeys; }

private:
    class LoopClient;

    void reportFailedPost();

    KeyPassThrough mKeys;
    PluginHostProxyHandler* mHandler = nullptr;
    int32_t mExecutingActionCount = 0;
    std::deque<base::core::SmartPtr<PluginHostAction>> mPendingActions;
    const uint32_t mMainThreadId;
    const bool mIsDpiAware;
    std::atomic<bool> mIsTracing{false};
    int32_t mEventDepth = 0;
    std::deque<std::function<void()>> mEndOfEventFunctions;
    // The context-menu hand-over between the reader thread and the waiting main thread.
    mutable std::mutex mContextMenuMutex;
    std::condition_variable mContextMenuArrived;
    bool mContextMenuRequestOpen = false;
    bool mContextMenuAnswered = false;
    uint32_t mLateContextMenuAnswersOwed = 0;
    std::atomic<uint32_t> mContextMenuTimeoutMillis{CONTEXT_MENU_TIMEOUT_MILLIS};
    base::core::SmartPtr<ContextMenuInfo> mDeliveredContextMenu;
    bool mIsComputerKeyboardNoteInputEnabled = false;
    // The current pool: owned through mThreadPool (main thread), published for the lock-free
    // acquireThreadPool. A reader counts itself in mThreadPoolReaders around its load and
    // reference increment; a replacement waits until no reader is between the two before it
    // may let the old pool go (readers stay there for a few instructions only).
    base::core::SmartPtr<CountedThreadPool> mThreadPool;
    std::atomic<CountedThreadPool*> mPublishedThreadPool{nullptr};
    mutable std::atomic<int32_t> mThreadPoolReaders{0};
    // Replaced pools that others still held; released on the main thread (tick, next switch,
    // destruction) once the host's reference is the last one.
    std::vector<base::core::SmartPtr<CountedThreadPool>> mRetiredThreadPools;
    void releaseRetiredThreadPools();
    bool mIsRealtime = false;
    std::atomic<bool> mShutdownRequested{false};
    std::atomic<bool> mFailedPostReported{false};

    std::unique_ptr<LoopClient> mLoopClient;
    // Published once by initPlatform (before threads that post are started) and read by posters.
    std::atomic<MainThreadLoop*> mLoopForPosters{nullptr};
    std::unique_ptr<MainThreadLoop> mLoop;
    std::unique_ptr<DisplayConnection> mDisplay;
    // A drain of the display's queued events is posted and has not run yet (main thread).
    bool mDisplayDrainPosted = false;
    int32_t mDisplayWatchId = -1;
    // Declared before the instances, so that it outlives them: an instance holds its module.
    PluginModuleRegistry mModules;
    // Initial capacity 4 (set in the constructor, where PluginInstance is complete).
    PluginObjectRegistry<PluginInstance> mInstances;
    // Instances whose destruction waits for an audio thread to leave them (main thread).
    struct PendingTeardown
    {
        base::core::SmartPtr<PluginInstance> instance;
        bool registered;
    };
    std::vector<PendingTeardown> mPendingTeardowns;
    void tearDownInstance(PluginInstance& instance, bool registered);
    void finishPendingTeardowns();
};
