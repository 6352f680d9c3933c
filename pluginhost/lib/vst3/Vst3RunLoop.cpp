/*
 * Serves a Linux VST 3 editor's timers and descriptor handlers from the host's main loop. Each
 * registration becomes a PluginHost timer or descriptor watch, whose callback (onTimer or
 * onReadable) calls the plug-in's handler through the call-boundary wrappers. A handler gets one
 * addRef when it is registered and one vst3Release when it is unregistered or detached. mTimers
 * and mEventHandlers pair each handler with the host id needed to remove it again. Registration
 * requires a host and the main thread; detach clears mHost, after which every registration call
 * answers kResultFalse.
 */
#include "vst3/Vst3RunLoop.h"

#include <algorithm>

#include "base/core/Exception.h"
#include "base/core/Log.h"
#include "base/core/String.h"
#include "host/MainThreadLoop.h"
#include "host/PluginHost.h"
#include "vst3/Vst3CallBoundary.h"

using namespace Steinberg;
using namespace Steinberg::Linux;
using base::core::String;

// Starts with one reference, which belongs to the creator. A null host makes every registration
// refuse.
Vst3RunLoop::Vst3RunLoop(PluginHost* host) : mHost(host) {}

Vst3RunLoop::~Vst3RunLoop()
{
    // A second detach does nothing: it finds both lists empty and mHost null.
    detach();
}

void Vst3RunLoop::detach()
{
    // Taken out first: a handler released below may call back into this object.
    std::vector<Timer> timers;
    timers.swap(mTimers);
    std::vector<EventHandler> handlers;
    handlers.swap(mEventHandlers);
    // mHost is cleared before any release, so a handler that calls back into registerTimer or
    // registerEventHandler during vst3Release is refused by acceptsRegistration.
    PluginHost* host = mHost;
    mHost = nullptr;
    for (Timer& timer : timers) {
        if (host != nullptr)
            host->removeTimer(timer.loopId);
        vst3Release(timer.handler);
    }
    for (EventHandler& entry : handlers) {
        if (host != nullptr)
            host->removeFileDescriptorWatch(entry.watchId);
        vst3Release(entry.handler);
    }
}

tresult PLUGIN_API Vst3RunLoop::queryInterface(const TUID iid, void** object)
{
    if (object == nullptr)
        return kInvalidArgument;
    if (vst3IsIid(iid, FUnknown::iid) || vst3IsIid(iid, IRunLoop::iid)) {
        addRef();
        *object = static_cast<IRunLoop*>(this);
        return kResultOk;
    }
    *object = nullptr;
    return kNoInterface;
}

uint32 PLUGIN_API Vst3RunLoop::addRef()
{
    // fetch_add answers the previous count, so one is added to answer the new count.
    return mReferences.fetch_add(1) + 1;
}

uint32 PLUGIN_API Vst3RunLoop::release()
{
    // A plug-in that releases more than it took must not free the object twice.
    uint32 current = mReferences.load();
    // On failure compare_exchange_weak reloads current, so the zero check is repeated on every
    // retry. Only the thread that takes the count from 1 to 0 deletes.
    do {
        if (current == 0)
            return 0;
    } while (!mReferences.compare_exchange_weak(current, current - 1));
    if (current == 1)
        delete this;
    return current - 1;
}

bool Vst3RunLoop::acceptsRegistration() const
{
    // After detach mHost is null, and the main loop's timers and watches belong to the main
    // thread, so both conditions must hold.
    return mHost != nullptr && mHost->isMainThread();
}

tresult PLUGIN_API Vst3RunLoop::registerEventHandler(IEventHandler* handler, FileDescriptor fd)
{
    if (handler == nullptr || fd < 0)
        return kInvalidArgument;
    if (!acceptsRegistration())
        return kResultFalse;
    // Duplicates are matched on the pair of handler and descriptor, so one handler may still watch
    // several descriptors.
    for (const EventHandler& entry : mEventHandlers) {
        if (entry.handler == handler && entry.fd == fd)
            return kResultFalse;  // registered already: a second watch would call it twice
    }
    if (mEventHandlers.size() >= kMaxEventHandlers) {
        base::core::logError(String("VST 3: refused a plug-in event handler: too many registered"));
        return kResultFalse;
    }
    int32_t watchId;
    try {
        // The callback keeps the raw handler pointer. unregisterEventHandler and detach remove the
        // watch before they release the handler, so the callback never runs after that release.
        watchId = mHost->addFileDescriptorWatch(
            fd, MainThreadLoop::kWatchReadable, [this, handler, fd](uint32_t) { onReadable(handler, fd); });
    } catch (const base::core::Exception& failure) {
        // When the host cannot add the watch, no entry is kept and no reference is taken.
        base::core::logError(failure.getMessage());
        return kResultFalse;
    }
    vst3PluginCall<uint32>(0, [&] { return handler->addRef(); });
    mEventHandlers.push_back(EventHandler{handler, fd, watchId});
    // What the toolkit read into its queue before it registered is served too.
    serveEventHandlersSoon(handler);
    return kResultTrue;
}

tresult PLUGIN_API Vst3RunLoop::unregisterEventHandler(IEventHandler* handler)
{
    if (handler == nullptr)
        return kInvalidArgument;
    if (!acceptsRegistration())
        return kResultFalse;
    // A handler may watch several descriptors: every watch of it goes.
    bool found = false;
    // The iterator is reassigned from erase, so the entries after a removed one are still visited.
    for (auto it = mEventHandlers.begin(); it != mEventHandlers.end();) {
        if (it->handler != handler) {
            ++it;
            continue;
        }
        EventHandler entry = *it;
        it = mEventHandlers.erase(it);
        // The entry leaves the list before the watch and the reference go, so a reentrant call
        // during vst3Release no longer finds it.
        mHost->removeFileDescriptorWatch(entry.watchId);
        vst3Release(entry.handler);
        found = true;
    }
    return found ? kResultTrue : kResultFalse;
}

tresult PLUGIN_API Vst3RunLoop::registerTimer(ITimerHandler* handler, TimerInterval milliseconds)
{
    // A zero interval is refused outright; any other value below the minimum is raised to it.
    if (handler == nullptr || milliseconds == 0)
        return kInvalidArgument;
    if (!acceptsRegistration())
        return kResultFalse;
    for (const Timer& timer : mTimers) {
        if (timer.handler == handler)
            return kResultFalse;  // one timer per handler: unregisterTimer names it by handler
    }
    if (mTimers.size() >= kMaxTimers) {
        base::core::logError(String("VST 3: refused a plug-in timer: too many timers registered"));
        return kResultFalse;
    }
    // The period is clamped between kMinTimerPeriodMillis and one day: 1 ms becomes 5 ms, and
    // 100000000 ms becomes 86400000 ms.
    const uint32_t period = static_cast<uint32_t>(
        std::clamp<TimerInterval>(milliseconds, kMinTimerPeriodMillis, 24u * 60u * 60u * 1000u));
    int32_t loopId;
    try {
        // The host timer is removed before the handler is released, both in unregisterTimer and in
        // detach, so this callback never sees a released handler.
        loopId = mHost->addTimer(period, [this, handler] { onTimer(handler); });
    } catch (const base::core::Exception& failure) {
        base::core::logError(failure.getMessage());
        return kResultFalse;
    }
    vst3PluginCall<uint32>(0, [&] { return handler->addRef(); });
    mTimers.push_back(Timer{handler, loopId});
    return kResultTrue;
}

tresult PLUGIN_API Vst3RunLoop::unregisterTimer(ITimerHandler* handler)
{
    if (handler == nullptr)
        return kInvalidArgument;
    if (!acceptsRegistration())
        return kResultFalse;
    auto found = std::find_if(mTimers.begin(), mTimers.end(),
                              [handler](const Timer& timer) { return timer.handler == handler; });
    if (found == mTimers.end())
        return kResultFalse;
    Timer timer = *found;
    // The timer is erased before removeTimer and the release, in the same order as in
    // unregisterEventHandler.
    mTimers.erase(found);
    mHost->removeTimer(timer.loopId);
    vst3Release(timer.handler);
    return kResultTrue;
}

void Vst3RunLoop::onTimer(ITimerHandler* handler)
{
    // The handler may unregister itself (and so drop the run loop's reference) inside the call:
    // it is held for the call.
    vst3PluginCall<uint32>(0, [&] { return handler->addRef(); });
    vst3PluginCallVoid([&] { handler->onTimer(); });
    vst3Release(handler);
}

void Vst3RunLoop::onReadable(IEventHandler* handler, int fd)
{
    // The handler may end the editor, and with it the instance's reference to this object.
    addRef();
    // outer tells whether this is the outermost handler call, so a nested onReadable does not
    // clear mInsideHandler while an outer handler still runs.
    const bool outer = !mInsideHandler;
    mInsideHandler = true;
    vst3PluginCall<uint32>(0, [&] { return handler->addRef(); });
    vst3PluginCallVoid([&] { handler->onFDIsSet(fd); });
    vst3Release(handler);
    if (outer)
        mInsideHandler = false;
    // This release may be the last one and delete the object, so no member is touched after it.
    release();
}

void Vst3RunLoop::serveEventHandlersSoon(IEventHandler* handler)
{
    // With handler null, every registered entry is passed to the host.
    if (mHost == nullptr || mInsideHandler || !mHost->isMainThread())
        return;
    // Each matching watch id goes to the host's serveSocketWatch, which decides whether that watch
    // is served in the next turn.
    for (const EventHandler& entry : mEventHandlers) {
        if (handler == nullptr || entry.handler == handler)
            mHost->serveSocketWatch(entry.watchId);
    }
}
