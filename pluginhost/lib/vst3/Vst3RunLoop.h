#pragma once

// Vst3RunLoop: the host run loop a VST 3 editor on Linux asks its frame for
// (Steinberg::Linux::IRunLoop). There is no global event loop on Linux, so the plug-in's timers
// and the descriptors it wants to hear about (typically its own X connection) are served by the
// host's main loop: each timer is a main-loop timer, each descriptor a main-loop watch. The
// handlers run on the main thread, inside an event of their own, like every other callback of
// the editor.
//
// Ownership: counted (addRef / release, atomic). The instance holds the first reference and
// hands the object out through Vst3PluginInstance::getRunLoop for the host object's
// queryInterface; a plug-in may keep further references and outlive the instance. Each
// registered handler is held with one reference until it is unregistered or the run loop is
// detached. detach() (main thread, from the instance's teardown) removes every timer and watch,
// releases the handlers and leaves an object that refuses further registrations.
//
// A toolkit's synchronous Xlib calls read the events that arrive meanwhile into its own queue,
// where the descriptor no longer shows them (the SDK's reference run loop calls every handler on
// each of its turns, so toolkits rely on it). The handlers of non-blocking sockets (a display
// connection is one) are therefore also called in the next turn of the main loop after their
// registration and after each call the host makes into the editor (serveEventHandlersSoon,
// through PluginHost::serveSocketWatch), never repeated on its own, so an idle host calls
// nobody. Other descriptors (blocking sockets, pipes, timers, events) are served only when
// ready: a handler may read them without checking and block there.
//
// Threads: registrations are accepted on the host's main thread only (the main loop's timers and
// watches belong to it); from any other thread they answer kResultFalse and change nothing.

#include <atomic>
#include <cstdint>
#include <vector>

#include "pluginterfaces/gui/iplugview.h"

class PluginHost;

class Vst3RunLoop final : public Steinberg::Linux::IRunLoop
{
public:
    // Bounds of what one plug-in may register: a plug-in that registers in a loop cannot exhaust
    // the host's descriptors.
    static constexpr size_t kMaxTimers = 256;
    static constexpr size_t kMaxEventHandlers = 256;
    // Shorter periods are served at this period (the loop cannot do better and a 0 ms timer
    // would starve everything else).
    static constexpr uint32_t kMinTimerPeriodMillis = 5;

    explicit Vst3RunLoop(PluginHost* host);
    Vst3RunLoop(const Vst3RunLoop&) = delete;
    Vst3RunLoop& operator=(const Vst3RunLoop&) = delete;

    // Main thread: removes every timer and watch, releases the handlers; the object refuses
    // registrations from now on.
    void detach();
    // Main thread: every registered event handler on a non-blocking socket (only handler, when
    // one is named) is called in the next turn of the main loop, once however often this is
    // asked for before it runs; not asked from inside a handler, since its own calls into the
    // host end up here.
    void serveEventHandlersSoon(Steinberg::Linux::IEventHandler* handler = nullptr);
    size_t getTimerCount() const { return mTimers.size(); }
    size_t getEventHandlerCount() const { return mEventHandlers.size(); }

    Steinberg::tresult PLUGIN_API queryInterface(const Steinberg::TUID iid, void** object) override;
    Steinberg::uint32 PLUGIN_API addRef() override;
    Steinberg::uint32 PLUGIN_API release() override;

    Steinberg::tresult PLUGIN_API registerEventHandler(Steinberg::Linux::IEventHandler* handler,
                                                       Steinberg::Linux::FileDescriptor fd) override;
    Steinberg::tresult PLUGIN_API unregisterEventHandler(Steinberg::Linux::IEventHandler* handler) override;
    Steinberg::tresult PLUGIN_API registerTimer(Steinberg::Linux::ITimerHandler* handler,
                                                Steinberg::Linux::TimerInterval milliseconds) override;
    Steinberg::tresult PLUGIN_API unregisterTimer(Steinberg::Linux::ITimerHandler* handler) override;

private:
    ~Vst3RunLoop();
    bool acceptsRegistration() const;
    void onTimer(Steinberg::Linux::ITimerHandler* handler);
    void onReadable(Steinberg::Linux::IEventHandler* handler, int fd);

    struct Timer
    {
        Steinberg::Linux::ITimerHandler* handler;
        int32_t loopId;
    };
    struct EventHandler
    {
        Steinberg::Linux::IEventHandler* handler;
        int fd;
        int32_t watchId;
    };

    std::atomic<Steinberg::uint32> mReferences{1};
    PluginHost* mHost;
    std::vector<Timer> mTimers;
    std::vector<EventHandler> mEventHandlers;
    // True while a handler runs (main thread).
    bool mInsideHandler = false;
};
