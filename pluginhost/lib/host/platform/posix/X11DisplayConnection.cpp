// The display connection on Linux: Xlib, opened only when DISPLAY is set.

#include <X11/Xlib.h>

#include <mutex>

#include "base/core/Log.h"
#include "base/core/StringBuilder.h"
#include "base/core/System.h"
#include "host/DisplayConnection.h"

namespace {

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
    XSetWindowAttributes attributes{};
    Window eventWindow = XCreateWindow(connection, DefaultRootWindow(connection), 0, 0, 1, 1, 0,
                                       0, InputOnly, CopyFromParent, 0, &attributes);
    XFlush(connection);
    return std::make_unique<X11DisplayConnection>(connection, eventWindow);
}
