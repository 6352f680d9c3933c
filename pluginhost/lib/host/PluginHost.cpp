#include "host/PluginHost.h"

#include <algorithm>
#include <chrono>
#include <thread>

#include "base/core/Debug.h"
#include "base/core/Exception.h"
#include "base/core/Log.h"
#include "base/core/OutputStream.h"
#include "base/core/StringBuilder.h"
#include "base/core/System.h"
#include "base/core/Thread.h"
#include "base/core/ThreadPool.h"
#include "host/CountedThreadPool.h"
#include "host/DisplayConnection.h"
#include "host/MainThreadLoop.h"
#include "host/PluginHostProxyHandler.h"
#include "plugin/ContextMenuInfo.h"
#include "plugin/Plugin.h"
#include "plugin/PluginApi.h"
#include "plugin/PluginException.h"
#include "plugin/PluginInstance.h"
#include "protocol/CompositePluginHostRequest.h"
#include "protocol/LambdaPluginHostAction.h"
#include "protocol/PluginHostRequest.h"
#include "undo/PluginUndoHistory.h"

using base::core::LogSeverity;
using base::core::SmartPtr;
using base::core::String;
using base::core::StringBuilder;

namespace {

std::atomic<PluginHost*> gCurrentHost{nullptr};

// The code printed for a post that found no loop: the loop has been closed (or not made yet).
constexpr int32_t LOOP_GONE_ERROR = 108;  // ESHUTDOWN

// The calling thread's id without a system call per question: the main-thread check runs
// several times in every event. (The host never forks, so a cached id never goes stale.)
uint32_t callingThreadId()
{
    thread_local const uint32_t id = base::core::Thread::getCurrentThreadId();
    return id;
}

int32_t processorCount()
{
    static const int32_t count = [] {
        unsigned value = std::thread::hardware_concurrency();
        return value == 0 ? 1 : static_cast<int32_t>(value);
    }();
    return count;
}

}  // namespace

// Turns every unit the loop hands over into one event of the host.
class PluginHost::LoopClient final : public MainThreadLoop::Client
{
public:
    explicit LoopClient(PluginHost& host) : mHost(host) {}

    void dispatchAction(const SmartPtr<PluginHostAction>& action) override
    {
        inEvent([&] { mHost.executeAction(*action); });
    }

    void dispatchTick() override
    {
        inEvent([&] { mHost.onTimer(); });
    }

    void dispatchWatch(const std::function<void()>& onReadable) override
    {
        inEvent(onReadable);
    }

private:
    template <class Work>
    void inEvent(const Work& work)
    {
        mHost.beginEvent();
        try {
            work();
        } catch (...) {
            // The failure goes on to the program's guard; the event it leaves is closed
            // without its end-of-event work.
            --mHost.mEventDepth;
            throw;
        }
        mHost.endEvent();
    }

    PluginHost& mHost;
};

SmartPtr<PluginHost> PluginHost::create(bool dpiAware)
{
    SmartPtr<PluginHost> host(new PluginHost(dpiAware));
    host->initPlatform();
    return host;
}

PluginHost* PluginHost::getCurrent()
{
    return gCurrentHost.load();
}

String PluginHost::getMainPipeName(const String& pipeId)
{
    StringBuilder name;
    name << "zelvor/engine/plugin" << pipeId << "/main";
    return name.toString();
}

String PluginHost::getWorkerPipeName(const String& pipeId, int32_t n)
{
    StringBuilder name;
    name << "zelvor/engine/plugin" << pipeId << "/worker" << n;
    return name.toString();
}

PluginHost::PluginHost(bool dpiAware)
    : mMainThreadId(callingThreadId()), mIsDpiAware(dpiAware), mInstances(4)
{
    base::core::System::enableHighResolutionTimer();
    gCurrentHost.store(this);
}

PluginHost::~PluginHost()
{
    PluginHost* self = this;
    gCurrentHost.compare_exchange_strong(self, nullptr);
    // Posters that still find the host see no loop from here on; threads must stop posting
    // before the host's last reference goes (the host's own threads are joined by then).
    mLoopForPosters.store(nullptr);
    if (mLoop) {
        // Later posts fail and are reported; queued actions are released unrun.
        mLoop->close();
        if (mDisplayWatchId >= 0)
            mLoop->removeWatch(mDisplayWatchId);
    }
    mPublishedThreadPool.store(nullptr);
    mThreadPool.reset();
    mRetiredThreadPools.clear();
    {
        std::lock_guard<std::mutex> lock(mContextMenuMutex);
        mDeliveredContextMenu = SmartPtr<ContextMenuInfo>();
    }
    mEndOfEventFunctions.clear();
    mPendingActions.clear();
    mDisplay.reset();
    mLoop.reset();
}

// --- Plug-in instances -----------------------------------------------------------------------

PluginInstance* PluginHost::getPluginInstance(int32_t instanceId) const
{
    return mInstances.get(instanceId);
}

PluginInstance* PluginHost::admitPluginInstanceForAudio(int32_t instanceId) const noexcept
{
    return mInstances.getAdmitted(
        instanceId, [](PluginInstance* instance) { return instance->tryEnterAudio(); });
}

void PluginHost::destroyPluginInstance(PluginInstance& instance)
{
    const int32_t instanceId = instance.getInstanceId();
    const SmartPtr<PluginInstance> keep(&instance);
    const bool registered = mInstances.get(instanceId) == &instance;
    // The engine stops an instance's audio before it destroys it; when it did not, the audio
    // threads inside are waited for, so that none runs in a plug-in being torn down.
    if (!instance.closeAudioGate()) {
        base::core::log(String(), LogSeverity::Error, [&](StringBuilder& text) {
            text << "PluginHost: An audio thread is still inside plug-in instance " << instanceId
                 << " after " << PluginInstance::getAudioLeaveTimeoutMillis()
                 << " ms; it is torn down once the audio thread has left";
        });
        if (registered)
            mInstances.remove(instanceId);
        mPendingTeardowns.push_back(PendingTeardown{keep, registered});
        return;
    }
    if (registered)
        mInstances.remove(instanceId);
    tearDownInstance(instance, registered);
}

void PluginHost::tearDownInstance(PluginInstance& instance, bool registered)
{
    // The module outlives the instance's last reference, which may go with the caller's.
    const SmartPtr<Plugin> plugin = instance.getPlugin();
    instance.shutDown();
    if (registered && plugin)
        plugin->decrementInstanceCount();
}

void PluginHost::finishPendingTeardowns()
{
    for (size_t i = 0; i < mPendingTeardowns.size();) {
        if (mPendingTeardowns[i].instance->getAudioThreadsInside() != 0) {
            ++i;
            continue;
        }
        // Taken out first: the teardown may run a nested loop whose tick comes here again.
        const PendingTeardown pending = mPendingTeardowns[i];
        mPendingTeardowns.erase(mPendingTeardowns.begin() + static_cast<std::ptrdiff_t>(i));
        try {
            tearDownInstance(*pending.instance, pending.registered);
        } catch (const base::core::Exception& failure) {
            pending.instance->logError(failure.getMessage());
        }
    }
}

Plugin* PluginHost::findOrLoadPlugin(int32_t apiType, const String& path)
{
    Plugin* plugin = mModules.findOrLoadPlugin(this, apiType, path);
    if (plugin == nullptr) {
        StringBuilder text;
        text << "Could not load plugin " << path;
        throw PluginException(text.toString());
    }
    return plugin;
}

void PluginHost::createPluginInstance(SmartPtr<PluginInstance>& out, int32_t instanceId,
                                      int32_t apiType, const String& path, const String& pluginId,
                                      int32_t sampleRate, int32_t blockSize, bool realtime,
                                      int32_t channelPurpose, const String& creationTextA,
                                      const String& creationTextB)
{
    // The id is the client's: refused before a module is loaded or a plug-in made, so that a
    // bad id never replaces a registered instance or leaves a native instance behind.
    if (instanceId < 0 || instanceId > PluginObjectRegistry<PluginInstance>::MAX_ID) {
        StringBuilder text;
        text << "Invalid plugin instance id " << instanceId;
        throw PluginException(text.toString());
    }
    if (mInstances.get(instanceId) != nullptr) {
        StringBuilder text;
        text << "A plugin instance with id " << instanceId << " already exists";
        throw PluginException(text.toString());
    }
    const SmartPtr<Plugin> plugin(findOrLoadPlugin(apiType, path));
    base::core::log(String(), LogSeverity::Info, [&](StringBuilder& text) {
        text << "About to create a " << plugin->getApi()->getName() << " plugin instance for "
             << pluginId << " (" << path << ")";
    });
    SmartPtr<PluginInstance> created;
    plugin->createInstance(created, instanceId, pluginId, sampleRate, blockSize, realtime,
                           channelPurpose, creationTextA, creationTextB);
    if (!created || created->getInstanceId() != instanceId ||
        !mInstances.add(instanceId, created.get())) {
        // A format that handed out nothing or an instance under another id: the plug-in made
        // (if any) is shut down again rather than registered wrongly.
        if (created)
            created->shutDown();
        StringBuilder text;
        text << "Could not register plugin instance " << instanceId;
        throw PluginException(text.toString());
    }
    plugin->incrementInstanceCount();
    out = created;
}

void PluginHost::unloadUnusedPlugins()
{
    // Instances removed while an audio thread looked one up still hold their modules.
    mInstances.reclaimRetiredTables();
    mModules.unloadUnusedPlugins();
}

// --- Main thread and its loop -------------------------------------------------------------

void PluginHost::initPlatform()
{
    if (mLoop)
        return;
    // The DPI library's thread scopes have no counterpart here: Linux windows are not scaled
    // by the system, so the host is DPI unaware whatever it was asked.
    mLoopClient = std::make_unique<LoopClient>(*this);
    mLoop = MainThreadLoop::create(*mLoopClient, TICK_MILLIS);
    mLoopForPosters.store(mLoop.get());
    mDisplay = DisplayConnection::open();
    if (mDisplay) {
        DisplayConnection* display = mDisplay.get();
        mDisplayWatchId = mLoop->addWatch(display->getFileDescriptor(),
                                          [display] { display->processPendingEvents(); });
    }
}

void PluginHost::runPlatformLoop()
{
    initPlatform();
    mLoop->run();
    base::core::log(String(), LogSeverity::Info, String("PluginHost: platform run loop finished"));
    // Every undo state recorded so far reaches its history file before the host goes on to
    // end (bounded; a loss is logged).
    PluginUndoHistory::stopWriterThread();
}

void PluginHost::runNestedLoop()
{
    initPlatform();
    mLoop->run();
}

void PluginHost::stopPlatformLoop()
{
    MainThreadLoop* loop = mLoopForPosters.load();
    if (loop == nullptr)
        return;
    if (isMainThread()) {
        loop->postStop(nullptr);
        return;
    }
    auto completion = std::make_shared<RunCompletion>();
    if (loop->postStop(completion))
        completion->wait();
}

bool PluginHost::isMainThread() const
{
    return callingThreadId() == mMainThreadId;
}

void PluginHost::asyncExec(const SmartPtr<PluginHostAction>& action)
{
    if (!action)
        return;
    MainThreadLoop* loop = mLoopForPosters.load();
    if (loop == nullptr || !loop->post(action))
        reportFailedPost();
}

void PluginHost::reportFailedPost()
{
    // Once per host: a loop that is gone refuses every later post the same way.
    if (mFailedPostReported.exchange(true))
        return;
    StringBuilder text;
    text << "PluginHost::asyncExec - GetLastError() returned "
         << static_cast<uint32_t>(LOOP_GONE_ERROR);
    base::core::System::err()->println(text.toString());
}

void PluginHost::asyncExecFunction(std::function<void()> function)
{
    asyncExec(SmartPtr<PluginHostAction>(new LambdaPluginHostAction(std::move(function))));
}

void PluginHost::execOnMainThread(std::function<void()> function)
{
    if (isMainThread())
        function();
    else
        asyncExecFunction(std::move(function));
}

int32_t PluginHost::addFileDescriptorWatch(int fd, std::function<void()> onReadable)
{
    initPlatform();
    return mLoop->addWatch(fd, std::move(onReadable));
}

int32_t PluginHost::addFileDescriptorWatch(int fd, uint32_t events, std::function<void(uint32_t)> onReady)
{
    initPlatform();
    return mLoop->addWatch(fd, events, std::move(onReady));
}

bool PluginHost::modifyFileDescriptorWatch(int32_t watchId, uint32_t events)
{
    return mLoop && mLoop->modifyWatch(watchId, events);
}

int32_t PluginHost::addTimer(uint32_t periodMillis, std::function<void()> onTimer)
{
    initPlatform();
    return mLoop->addTimer(periodMillis, std::move(onTimer));
}

void PluginHost::removeTimer(int32_t timerId)
{
    if (mLoop)
        mLoop->removeTimer(timerId);
}

void PluginHost::removeFileDescriptorWatch(int32_t watchId)
{
    if (mLoop)
        mLoop->removeWatch(watchId);
}

void PluginHost::serveSocketWatch(int32_t watchId)
{
    if (mLoop)
        mLoop->serveSocketWatch(watchId);
}

void PluginHost::onTimer()
{
    // Each instance's idle work (state changes, host-channel values, queued misbehaviour
    // reports). A snapshot, since an idle call may run a nested loop that destroys instances.
    for (const base::core::SmartPtr<PluginInstance>& instance : mInstances.snapshot()) {
        if (!instance->hasNotificationsStarted() || instance->isShuttingDown())
            continue;
        try {
            instance->onIdle();
        } catch (const base::core::Exception& failure) {
            instance->logError(failure.getMessage());
        }
    }
    if (!mPendingTeardowns.empty())
        finishPendingTeardowns();
    mInstances.reclaimRetiredTables();
    mModules.unloadExpiredPlugins();
    if (!mRetiredThreadPools.empty())
        releaseRetiredThreadPools();
}

// --- Events ------------------------------------------------------------------------------

void PluginHost::beginEvent()
{
    if (mEventDepth > 0)
        runRunnablesAtEndOfEvent();
    ++mEventDepth;
}

void PluginHost::endEvent()
{
    runRunnablesAtEndOfEvent();
    if (mEventDepth > 0)
        --mEventDepth;
    if (mHandler != nullptr)
        mHandler->sendQueuedResponses();
    // A round trip to the X server during the event (a property read, a window query, an
    // attribute look-up) reads the events that had arrived into Xlib's queue, where the loop's
    // watch on the socket no longer sees them: a drain posted behind this event handles them
    // (an editor's window created meanwhile would otherwise wait for the next X event).
    if (mEventDepth == 0 && mDisplay && !mDisplayDrainPosted && mDisplay->hasQueuedEvents()) {
        mDisplayDrainPosted = true;
        asyncExecFunction([this] {
            mDisplayDrainPosted = false;
            if (mDisplay)
                mDisplay->processPendingEvents();
        });
    }
}

bool PluginHost::isProcessingEventOnMainThread() const
{
    // The depth belongs to the main thread; other threads never read it.
    return isMainThread() && mEventDepth > 0;
}

void PluginHost::runAtEndOfEvent(std::function<void()> function)
{
    mEndOfEventFunctions.push_back(std::move(function));
}

void PluginHost::runRunnablesAtEndOfEvent()
{
    CORE_ASSERT_SITE(isProcessingEventOnMainThread(), "isProcessingEventOnMainThread()", String(),
                     "void PluginHost::runRunnablesAtEndOfEvent()", "pluginhost/lib/host/PluginHost",
                     623);
    while (!mEndOfEventFunctions.empty()) {
        std::function<void()> function = std::move(mEndOfEventFunctions.front());
        mEndOfEventFunctions.pop_front();
        function();
    }
}

// --- Actions and requests ----------------------------------------------------------------

void PluginHost::executeAction(PluginHostAction& action)
{
    auto runOne = [this](PluginHostAction& one) {
        ++mExecutingActionCount;
        beginEvent();
        try {
            one.run();
        } catch (...) {
            --mEventDepth;
            --mExecutingActionCount;
            throw;
        }
        endEvent();
        --mExecutingActionCount;
    };

    if (mExecutingActionCount < 1 || action.isUrgent()) {
        const bool nested = mExecutingActionCount > 0;
        runOne(action);
        if (nested)
            return;  // the outer action goes on and drains the queue when it ends
    } else {
        mPendingActions.push_back(SmartPtr<PluginHostAction>(&action));
        return;
    }
    while (!mPendingActions.empty()) {
        SmartPtr<PluginHostAction> next = std::move(mPendingActions.front());
        mPendingActions.pop_front();
        runOne(*next);
    }
}

void PluginHost::receiveRequests(const std::vector<SmartPtr<PluginHostRequest>>& batch)
{
    if (batch.empty())
        return;
    if (isTracing()) {
        base::core::log(String(), LogSeverity::Info, [&](StringBuilder& text) {
            text << "PluginHost: Received " << static_cast<uint32_t>(batch.size())
                 << (batch.size() == 1 ? " request:" : " requests:") << "\n";
            for (const auto& request : batch)
                text << "    " << request->toString() << "\n";
        });
    }
    if (batch.size() == 1) {
        asyncExec(batch.front());
        return;
    }
    asyncExec(SmartPtr<PluginHostAction>(new CompositePluginHostRequest(batch)));
}

void PluginHost::runRequest(PluginHostRequest& request)
{
    if (isTracing()) {
        base::core::log(String(), LogSeverity::Trace, [&](StringBuilder& text) {
            text << "PluginHost: Running request " << request.toString();
        });
    }
    request.execute(*this);
    if (isTracing()) {
        base::core::log(String(), LogSeverity::Trace, [&](StringBuilder& text) {
            text << "PluginHost: Finished running request " << request.toString();
        });
    }
}

void PluginHost::setRealtime(bool realtime)
{
    if (mThreadPool && mIsRealtime == realtime)
        return;
    SmartPtr<CountedThreadPool> old = std::move(mThreadPool);
    mThreadPool = SmartPtr<CountedThreadPool>(new CountedThreadPool(
        String("PluginsThreadPool"), processorCount(),
        realtime ? base::core::ThreadPriority::Realtime : base::core::ThreadPriority::BelowNormal));
    mPublishedThreadPool.store(mThreadPool.get());
    mIsRealtime = realtime;
    // A reader that loaded the old pointer has taken its reference once it has left.
    while (mThreadPoolReaders.load() != 0)
        std::this_thread::yield();
    if (old)
        mRetiredThreadPools.push_back(std::move(old));
    releaseRetiredThreadPools();
}

base::core::ThreadPool* PluginHost::getThreadPool() const
{
    return mThreadPool ? &mThreadPool->pool() : nullptr;
}

SmartPtr<CountedThreadPool> PluginHost::acquireThreadPool() const
{
    mThreadPoolReaders.fetch_add(1);
    SmartPtr<CountedThreadPool> pool(mPublishedThreadPool.load());
    mThreadPoolReaders.fetch_sub(1);
    return pool;
}

void PluginHost::releaseRetiredThreadPools()
{
    // Readers only ever find the current pool, so nobody takes a new reference to a retired
    // one: a count of 1 (the host's) is final.
    auto unused = [](const SmartPtr<CountedThreadPool>& pool) { return pool->getRefCount() == 1; };
    mRetiredThreadPools.erase(std::remove_if(mRetiredThreadPools.begin(), mRetiredThreadPools.end(), unused),
                              mRetiredThreadPools.end());
}

void PluginHost::requestShutdown()
{
    bool expected = false;
    if (!mShutdownRequested.compare_exchange_strong(expected, true))
        return;
    base::core::log(String(), LogSeverity::Info, String("PluginHost: Requesting shutdown"));
    asyncExecFunction([this] { stopPlatformLoop(); });
}

void PluginHost::deliverContextMenu(const SmartPtr<ContextMenuInfo>& menu)
{
    const char* dropped = nullptr;
    {
        std::lock_guard<std::mutex> lock(mContextMenuMutex);
        if (mLateContextMenuAnswersOwed > 0) {
            // The answer of a request that gave up: never the answer of the one waiting now.
            --mLateContextMenuAnswersOwed;
            dropped = "PluginHost: Dropped a context menu that arrived after its request timed out";
        } else if (!mContextMenuRequestOpen || mContextMenuAnswered) {
            dropped = "PluginHost: Dropped a context menu that no request was waiting for";
        } else {
            mDeliveredContextMenu = menu;
            mContextMenuAnswered = true;
        }
    }
    if (dropped != nullptr) {
        base::core::log(String(), LogSeverity::Info, String(dropped));
        return;
    }
    mContextMenuArrived.notify_all();
}

SmartPtr<ContextMenuInfo> PluginHost::requestContextMenu(const std::function<void()>& send)
{
    {
        std::lock_guard<std::mutex> lock(mContextMenuMutex);
        mContextMenuRequestOpen = true;
        mContextMenuAnswered = false;
        mDeliveredContextMenu = SmartPtr<ContextMenuInfo>();
    }
    try {
        send();
    } catch (...) {
        std::lock_guard<std::mutex> lock(mContextMenuMutex);
        mContextMenuRequestOpen = false;
        throw;
    }
    std::unique_lock<std::mutex> lock(mContextMenuMutex);
    const bool answered = mContextMenuArrived.wait_for(lock, std::chrono::milliseconds(mContextMenuTimeoutMillis.load()),
                                                       [this] { return mContextMenuAnswered; });
    mContextMenuRequestOpen = false;
    if (!answered) {
        ++mLateContextMenuAnswersOwed;
        lock.unlock();
        base::core::logError(String("PluginHost: The engine did not answer a context menu request in time; "
                                    "the menu has no entries of the engine"));
        return nullptr;
    }
    SmartPtr<ContextMenuInfo> menu = std::move(mDeliveredContextMenu);
    mDeliveredContextMenu = SmartPtr<ContextMenuInfo>();
    return menu;
}

uint32_t PluginHost::getLateContextMenuAnswersOwed() const
{
    std::lock_guard<std::mutex> lock(mContextMenuMutex);
    return mLateContextMenuAnswersOwed;
}
