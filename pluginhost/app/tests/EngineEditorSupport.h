#pragma once

// What the engine-side editor tests share: a wait with a deadline, the engine's open request
// (support/EditorOpenRequest.h, shared with the in-process editor tests), the private X server
// with the test's own connection to it, and the host's editor window as that connection sees it.

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "support/EditorOpenRequest.h"
#include "support/XvfbServer.h"

namespace zelvor_test {

// Polls condition until it holds; false after the deadline (a bound against a hang on a loaded
// machine, not a timing).
inline bool waitUntil(const std::function<bool()>& condition, int seconds = 60)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

// The test's own connection to the private X server. The host creates and destroys windows
// while the test walks the window tree, so a window listed by one request can be gone by the
// next: Xlib's default error handler would end the test program there. The handler installed
// here (Xlib has one per process) passes over a vanished window and prints any other error,
// which then shows as the failed expectation it causes.
inline int tolerateVanishedWindows(Display* display, XErrorEvent* error)
{
    if (error->error_code != BadWindow && error->error_code != BadDrawable) {
        char text[256] = {};
        XGetErrorText(display, error->error_code, text, sizeof text);
        std::fprintf(stderr, "X error on the test's connection: %s (request %d)\n", text, error->request_code);
    }
    return 0;
}

inline Display* openProbeDisplay(const std::string& name)
{
    static std::once_flag installed;
    std::call_once(installed, [] { XSetErrorHandler(&tolerateVanishedWindows); });
    return XOpenDisplay(name.c_str());
}

// A private X server for one test, DISPLAY pointed at it for the host and its plug-ins, and the
// test's own connection to it (probe(), null when it could not be opened), closed before the
// server stops. A test skips when available() is false.
class PrivateXServer
{
public:
    PrivateXServer()
        : mDisplay(mServer.display()),
          mProbe(mServer.available() ? openProbeDisplay(mServer.display()) : nullptr)
    {
    }
    ~PrivateXServer()
    {
        if (mProbe != nullptr)
            XCloseDisplay(mProbe);
    }
    PrivateXServer(const PrivateXServer&) = delete;
    PrivateXServer& operator=(const PrivateXServer&) = delete;

    bool available() const { return mServer.available(); }
    Display* probe() const { return mProbe; }

private:
    XvfbServer mServer;
    ScopedDisplay mDisplay;
    Display* const mProbe;
};

// The host's editor window: the top-level window of class "vst3window"; 0 while there is none.
inline Window findHostWindow(Display* display)
{
    Window root = 0;
    Window parent = 0;
    Window* children = nullptr;
    unsigned count = 0;
    Window found = 0;
    if (XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count)) {
        for (unsigned i = 0; i < count && found == 0; ++i) {
            XClassHint hint{};
            if (XGetClassHint(display, children[i], &hint)) {
                if (hint.res_class != nullptr && std::string(hint.res_class) == "vst3window")
                    found = children[i];
                XFree(hint.res_name);
                XFree(hint.res_class);
            }
        }
    }
    if (children != nullptr)
        XFree(children);
    return found;
}

// The one child of window; 0 when it has none or several.
inline Window onlyChild(Display* display, Window window)
{
    Window root = 0;
    Window parent = 0;
    Window* children = nullptr;
    unsigned count = 0;
    Window child = 0;
    if (XQueryTree(display, window, &root, &parent, &children, &count) && count == 1)
        child = children[0];
    if (children != nullptr)
        XFree(children);
    return child;
}

}  // namespace zelvor_test
