#pragma once

// DisplayConnection: the main thread's connection to the window system, which plug-in editors
// and the host's windows use. On Linux it is an Xlib connection (XInitThreads is called before
// the first one opens), made only when DISPLAY is set; without a display the host runs headless
// and every window operation has its headless form.
//
// The main loop watches getFileDescriptor() and calls processPendingEvents when it is readable.
// The connection owns a hidden input-only window of its own, the host's event window, to which
// other clients can send events.
//
// Ownership: owned by PluginHost. Threads: main thread only.

#include <cstdint>
#include <functional>
#include <memory>

class DisplayConnection
{
public:
    // The connection to $DISPLAY, or null when DISPLAY is not set or cannot be opened (logged).
    static std::unique_ptr<DisplayConnection> open();

    virtual ~DisplayConnection() = default;

    virtual int getFileDescriptor() const = 0;
    // The host's event window (an X11 Window id).
    virtual int64_t getEventWindow() const = 0;
    // Handles every event that has arrived (also those already read into the client's queue);
    // returns how many.
    virtual int32_t processPendingEvents() = 0;
    // Whether events wait in the client library's queue, read there by a round trip after the
    // socket was last watched (the watch cannot see them). Main thread.
    virtual bool hasQueuedEvents() const = 0;
    // Called with each event's type and window, before the connection handles it.
    virtual void setEventObserver(std::function<void(int32_t type, int64_t window)> observer) = 0;
    // The display's resolution in dots per inch, read anew on each call: the server's Xft.dpi
    // resource when it holds a usable number, else the default screen's pixels per inch from
    // its size in millimetres, else 96.
    virtual int32_t getDpi() const = 0;
    // The platform's connection object (an Xlib Display*), for the host's own windows.
    virtual void* getNativeDisplay() const = 0;
    // Called with every event (a pointer to the platform's event record, an XEvent) after the
    // observer; the host's editor windows take theirs from here. The handler may destroy windows.
    virtual void setNativeEventHandler(std::function<void(const void* event)> handler) = 0;
};
