// The display connection on Linux: Xlib, opened only when DISPLAY is set.

#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <cmath>
#include <mutex>
#include <string_view>

#include "base/core/Log.h"
#include "base/core/StringBuilder.h"
#include "base/core/System.h"
#include "host/DisplayConnection.h"
#include "host/platform/posix/X11ResourceText.h"

namespace {

constexpr int32_t kDefaultDpi = 96;
// Beyond these a resource or a screen size is taken as wrong rather than as a display.
constexpr double kMinDpi = 24;
constexpr double kMaxDpi = 2400;
// The resources are a few kilobytes; a larger property is read up to this many bytes.
constexpr long kMaxResourceBytes = 1 << 20;

bool isUsableDpi(double dpi)
{
    return std::isfinite(dpi) && dpi >= kMinDpi && dpi <= kMaxDpi;
}

// Xft.dpi from the root window's RESOURCE_MANAGER property (read from the server each time:
// Xlib's copy is the one from when the connection opened); 0 when unset or unusable.
double resourceDpi(Display* display)
{
    Atom type = 0;
    int format = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    double dpi = 0;
    if (XGetWindowProperty(display, DefaultRootWindow(display), XA_RESOURCE_MANAGER, 0,
                           kMaxResourceBytes / 4, False, XA_STRING, &type, &format, &count, &after,
                           &data) == Success &&
        data != nullptr && type == XA_STRING && format == 8) {
        dpi = xftDpiFromResourceText(
            std::string_view(reinterpret_cast<const char*>(data), size_t(count)), kMinDpi, kMaxDpi);
    }
    if (data != nullptr)
        XFree(data);
    return dpi;
}

class X11DisplayConnection final : public DisplayConnection
{
public:
    X11DisplayConnection(Display* display, Window eventWindow)
        : mDisplay(display), mEventWindow(eventWindow)
    {
    }

    ~X11DisplayConnection() override
    {
        XDestroyWindow(mDisplay, mEventWindow);
        XCloseDisplay(mDisplay);
    }

    int getFileDescriptor() const override { return ConnectionNumber(mDisplay); }

    int64_t getEventWindow() const override { return static_cast<int64_t>(mEventWindow); }

    bool hasQueuedEvents() const override { return XQLength(mDisplay) > 0; }

    int32_t processPendingEvents() override
    {
        int32_t handled = 0;
        // XPending reads what the socket holds and counts what Xlib has queued, so events read
        // into the queue by an earlier call (the watch only sees the socket) are not left behind.
        while (XPending(mDisplay) > 0) {
            XEvent event;
            XNextEvent(mDisplay, &event);
            ++handled;
            if (mObserver)
                mObserver(event.type, static_cast<int64_t>(event.xany.window));
            if (mNativeHandler)
                mNativeHandler(&event);
        }
        return handled;
    }

    void setEventObserver(std::function<void(int32_t, int64_t)> observer) override
    {
        mObserver = std::move(observer);
    }

    int32_t getDpi() const override
    {
        double dpi = resourceDpi(mDisplay);
        if (dpi == 0) {
            const int screen = DefaultScreen(mDisplay);
            const int millimetres = DisplayWidthMM(mDisplay, screen);
            if (millimetres > 0)
                dpi = DisplayWidth(mDisplay, screen) * 25.4 / millimetres;
        }
        return isUsableDpi(dpi) ? int32_t(std::lround(dpi)) : kDefaultDpi;
    }

    void* getNativeDisplay() const override { return mDisplay; }

    void setNativeEventHandler(std::function<void(const void*)> handler) override
    {
        mNativeHandler = std::move(handler);
    }

private:
    Display* mDisplay;
    Window mEventWindow;
    std::function<void(int32_t, int64_t)> mObserver;
    std::function<void(const void*)> mNativeHandler;
};

}  // namespace

std::unique_ptr<DisplayConnection> DisplayConnection::open()
{
    bool found = false;
    base::core::String display = base::core::System::getEnv("DISPLAY", &found);
    if (!found || display.isBlank())
        return nullptr;
    // Plug-ins may use Xlib from their own threads; the library must know before the first
    // connection opens.
    static std::once_flag threadsInitialised;
    std::call_once(threadsInitialised, [] { XInitThreads(); });

    std::string name = display.toUtf8();
    Display* connection = XOpenDisplay(name.c_str());
    if (connection == nullptr) {
        base::core::StringBuilder text;
        text << "PluginHost: Could not open display " << display << "; running without windows";
        base::core::log(base::core::String(), base::core::LogSeverity::Warning, text.toString());
        return nullptr;
    }
    // A held key then repeats as presses alone, so a press of a key that is down is a repeat.
    Bool detectable = False;
    XkbSetDetectableAutoRepeat(connection, True, &detectable);
    XSetWindowAttributes attributes{};
    Window eventWindow = XCreateWindow(connection, DefaultRootWindow(connection), 0, 0, 1, 1, 0,
                                       0, InputOnly, CopyFromParent, 0, &attributes);
    XFlush(connection);
    return std::make_unique<X11DisplayConnection>(connection, eventWindow);
}
