// The editor window on Linux with a display: an Xlib top-level window on the host's display
// connection. The Windows window's traits have these X11 forms: the owner is WM_TRANSIENT_FOR,
// the tool-window style is _NET_WM_WINDOW_TYPE_UTILITY, the window class is WM_CLASS, showing
// without activation sets _NET_WM_USER_TIME 0, a fixed size is a minimum size equal to the
// maximum, the frame comes from _NET_FRAME_EXTENTS (zero without a window manager) and the work
// area is the monitor's rectangle (XRandR) cut to _NET_WORKAREA where a window manager sets it.
// The size hints ask for static gravity, so positions always name the client area's origin.
//
// Events arrive through the display connection's native handler; a configure event that only
// echoes a geometry the host set itself is not reported again (the host reported it when it
// asked for it, as Windows sends its move and size messages inside the call).
//
// Geometry another client gives the window (the user through a window manager, or any client
// without one) passes the rules the Windows frame applies while the user drags: a new size is
// snapped by the editor (PluginWindow::onSizing) or, for a fixed-size editor, put back; a new
// place is kept on the work area (keepWindowOnScreen). A correction is asked for once per
// proposed geometry, so a window manager that insists is not fought in a loop.
//
// Keys. The editor's windows belong to the plug-in's own connection, and X11 delivers a key to
// every client that selected it on the window that has it, so the host selects keys on its
// window and on each window the editor puts inside it (followed through SubstructureNotify).
// What the Windows loop decided before dispatching, this handler decides after the editor got
// the key as well: a key for the workstation is sent (XSendEvent) to the owner window as it
// came, keycode and modifier state; X11 cannot take it back from the editor. Keys of the
// host's own window go to the format's key handler first, as the window procedure's did. The
// caps-lock state is the keyboard's locked Lock modifier (Xkb).
//
// XEmbed. The window is the embedder of the XEmbed clients an editor puts directly inside it:
// toolkits that speak the protocol create their window unmapped with an _XEMBED_INFO property
// and show it only once their embedder has told them of the embedding (XEMBED_EMBEDDED_NOTIFY)
// or mapped it. Once the editor is attached, and for each window that appears inside later, a
// child carrying the property is told once (the host window and protocol version 0) and mapped
// when its XEMBED_MAPPED flag asks for it; the host follows the property, so a client that sets
// it late, or changes the flag, is served then. The window's activation and focus reach the
// clients as XEMBED_WINDOW_ACTIVATE / XEMBED_FOCUS_IN and their opposites. Editors that map
// themselves and set no property are not touched.
//
// Threads: main thread only (the host's display connection).

#include <sys/timerfd.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <bitset>
#include <cstring>
#include <mutex>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "base/core/Log.h"
#include "base/core/SmartPtr.h"
#include "base/core/StringBuilder.h"
#include "base/core/System.h"
#include "host/DisplayConnection.h"
#include "host/PluginHost.h"
#include "host/PluginWindow.h"
#include "host/X11KeyMap.h"
#include "plugin/PluginInstance.h"

// Last: Xlib defines macros (None, Bool, Status) that other headers use as names.
#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xrandr.h>

using base::core::SmartPtr;

namespace {

constexpr char kWindowClassName[] = "vst3window";

// X11 positions are 16-bit signed and sizes 16-bit unsigned on the wire.
int clampPosition(int64_t value)
{
    return int(std::clamp<int64_t>(value, -32768, 32767));
}

unsigned clampSize(int64_t value)
{
    return unsigned(std::clamp<int64_t>(value, 1, 32767));
}

// Xlib's default error handler ends the process. Errors are expected here (an owner window that
// is gone, a plug-in's window destroyed under us), so they are logged instead. The handler is
// process-wide; an error on the display that a trap watches is also recorded for it.
// Atomics: plug-ins' own connections may report errors on their threads.
std::atomic<Display*> gTrapDisplay{nullptr};
std::atomic<int> gTrappedError{0};

int logXError(Display* display, XErrorEvent* error)
{
    int none = 0;
    if (display == gTrapDisplay.load())
        gTrappedError.compare_exchange_strong(none, error->error_code);
    base::core::StringBuilder text;
    text << "X11 error " << int32_t(error->error_code) << " on request "
         << int32_t(error->request_code) << "." << int32_t(error->minor_code);
    base::core::log(base::core::String(), base::core::LogSeverity::Warning, text.toString());
    return 0;
}

void installErrorHandler()
{
    static std::once_flag installed;
    std::call_once(installed, [] { XSetErrorHandler(&logXError); });
}

// The first error the server reports for the requests made since begin (XSync waits for it).
class ErrorTrap
{
public:
    explicit ErrorTrap(Display* display) : mDisplay(display)
    {
        XSync(display, False);
        gTrapDisplay = display;
        gTrappedError = 0;
    }
    ~ErrorTrap() { gTrapDisplay = nullptr; }
    int end()
    {
        XSync(mDisplay, False);
        gTrapDisplay = nullptr;
        drainQueuedEventsLater(mDisplay);
        return gTrappedError;
    }

    // XSync reads the events that arrived meanwhile into Xlib's queue, where the main loop's
    // watch on the socket does not see them: they are handled by a posted drain instead.
    static void drainQueuedEventsLater(Display* display)
    {
        PluginHost* host = PluginHost::getCurrent();
        if (host == nullptr || XQLength(display) == 0)
            return;
        host->asyncExecFunction([] {
            PluginHost* current = PluginHost::getCurrent();
            if (current != nullptr && current->getDisplayConnection() != nullptr)
                current->getDisplayConnection()->processPendingEvents();
        });
    }

private:
    Display* mDisplay;
};

// Up to maxItems 32-bit items of a CARDINAL property (Xlib hands format-32 data as longs).
std::vector<long> readCardinals(Display* display, Window window, const char* name,
                                long maxItems)
{
    std::vector<long> values;
    Atom property = XInternAtom(display, name, False);
    Atom type = 0;
    int format = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(display, window, property, 0, maxItems, False, XA_CARDINAL, &type,
                           &format, &count, &after, &data) == Success &&
        data != nullptr && type == XA_CARDINAL && format == 32) {
        const long* items = reinterpret_cast<const long*>(data);
        values.assign(items, items + std::min<unsigned long>(count, maxItems));
    }
    if (data != nullptr)
        XFree(data);
    return values;
}

// The keys whose press the host's connection saw and whose release it did not yet. With Xkb's
// detectable auto-repeat (asked for when the connection opened) a held key sends presses only,
// so a press of a key that is down is an auto-repeat: the Windows repeat bit. Main thread only.
std::bitset<256> gKeysDown;

// What the host selects on the editor's windows inside its own: their keys, and their children
// as they come and go.
constexpr long kEditorWindowEvents = KeyPressMask | KeyReleaseMask | SubstructureNotifyMask;
// A plug-in's tree of windows is small; a hostile one must not make the host follow without end.
constexpr size_t kMaxEditorWindows = 4096;

// The XEmbed messages (ClientMessage of type _XEMBED, format 32: time, message, detail, data1,
// data2) and the _XEMBED_INFO flag the embedder uses; the protocol version it speaks.
constexpr long kXEmbedEmbeddedNotify = 0;
constexpr long kXEmbedWindowActivate = 1;
constexpr long kXEmbedWindowDeactivate = 2;
constexpr long kXEmbedRequestFocus = 3;
constexpr long kXEmbedFocusIn = 4;
constexpr long kXEmbedFocusOut = 5;
constexpr long kXEmbedFocusCurrent = 0;
constexpr unsigned long kXEmbedMapped = 1;
constexpr unsigned long kXEmbedVersion = 0;

// A focus change that moves the focus into or out of the window's tree (not between the window
// and the editor's windows inside it, and not a grab's).
bool crossesWindowTree(const XFocusChangeEvent& focus)
{
    return (focus.mode == NotifyNormal || focus.mode == NotifyWhileGrabbed) &&
           (focus.detail == NotifyAncestor || focus.detail == NotifyVirtual ||
            focus.detail == NotifyNonlinear || focus.detail == NotifyNonlinearVirtual);
}

bool capsLockIsOn(Display* display)
{
    XkbStateRec state{};
    return XkbGetState(display, XkbUseCoreKbd, &state) == Success &&
           (state.locked_mods & LockMask) != 0;
}

// The key's symbol as the key alone gives it (Shift and Caps Lock do not change the virtual
// key on Windows either); keypad keys give their digits while Num Lock is on.
uint32_t keySymOf(Display* display, const XKeyEvent& key)
{
    XKeyEvent copy = key;
    KeySym symbol = XLookupKeysym(&copy, 0);
    if (IsKeypadKey(symbol) && (key.state & XkbKeysymToModifiers(display, XK_Num_Lock)) != 0) {
        const KeySym withNumLock = XLookupKeysym(&copy, 1);
        if (IsKeypadKey(withNumLock))
            symbol = withNumLock;
    }
    return uint32_t(symbol);
}

// Posts a key to the owner window (the workstation's) as it came: same keycode, modifier state
// and time, so the owner's toolkit reads it as it would a key of its own.
void sendKeyToOwner(Display* display, Window owner, const XKeyEvent& key)
{
    if (owner == 0)
        return;
    XEvent forwarded{};
    forwarded.xkey = key;
    forwarded.xkey.window = owner;
    forwarded.xkey.subwindow = 0;
    forwarded.xkey.x = 0;
    forwarded.xkey.y = 0;
    XSendEvent(display, owner, False, key.type == KeyPress ? KeyPressMask : KeyReleaseMask,
               &forwarded);
    XFlush(display);
}

void dispatchEvent(const void* nativeEvent);

class X11PluginWindow final : public PluginWindow
{
public:
    X11PluginWindow(PluginInstance& instance, Display* display, int64_t ownerWindow, int32_t x,
                    int32_t y, int32_t width, int32_t height)
        : PluginWindow(instance, ownerWindow, x, y, width, height), mDisplay(display)
    {
    }

    ~X11PluginWindow() override
    {
        if (mIdleWatch >= 0)
            instance().getHost()->removeFileDescriptorWatch(mIdleWatch);
        if (mIdleTimer >= 0)
            close(mIdleTimer);
        if (mWindow != 0) {
            XDestroyWindow(mDisplay, mWindow);
            XFlush(mDisplay);
        }
    }

    // Creates the X11 window; false (logged) when the server refused.
    bool create()
    {
        installErrorHandler();
        Window root = DefaultRootWindow(mDisplay);
        int32_t x = getX();
        int32_t y = getY();
        const int32_t width = getWidth();
        const int32_t height = getHeight();
        if (x == 0 && width > 0 && height > 0 && getOwnerWindow() != 0) {
            WindowRect owner;
            if (windowRectOf(Window(getOwnerWindow()), owner))
                defaultPositionInOwner(owner, width, height, x, y);
        }
        WindowRect client = WindowRect::fromPositionAndSize(x, y, clampSize(width), clampSize(height));
        fitRectToWorkArea(client, workAreaFor(client));

        XSetWindowAttributes attributes{};
        attributes.background_pixel = lightGrey();
        attributes.event_mask = StructureNotifyMask | FocusChangeMask | ButtonPressMask |
                                PropertyChangeMask | kEditorWindowEvents;
        ErrorTrap trap(mDisplay);
        mWindow = XCreateWindow(mDisplay, root, clampPosition(client.left),
                                clampPosition(client.top), clampSize(client.width()),
                                clampSize(client.height()), 0, CopyFromParent, InputOutput,
                                CopyFromParent, CWBackPixel | CWEventMask, &attributes);
        if (const int error = trap.end(); error != 0 || mWindow == 0) {
            base::core::StringBuilder text;
            text << "Could not create the plug-in window: X11 error " << int32_t(error);
            instance().logError(text.toString());
            mWindow = 0;
            return false;
        }
        setHandle(int64_t(mWindow));
        mClient = client;
        setPosition(client.left, client.top);

        XClassHint classHint;
        classHint.res_name = const_cast<char*>(kWindowClassName);
        classHint.res_class = const_cast<char*>(kWindowClassName);
        XSetClassHint(mDisplay, mWindow, &classHint);
        if (getOwnerWindow() != 0)
            XSetTransientForHint(mDisplay, mWindow, Window(getOwnerWindow()));
        Atom utility = XInternAtom(mDisplay, "_NET_WM_WINDOW_TYPE_UTILITY", False);
        XChangeProperty(mDisplay, mWindow, XInternAtom(mDisplay, "_NET_WM_WINDOW_TYPE", False),
                        XA_ATOM, 32, PropModeReplace, reinterpret_cast<unsigned char*>(&utility), 1);
        long userTime = 0;
        XChangeProperty(mDisplay, mWindow, XInternAtom(mDisplay, "_NET_WM_USER_TIME", False),
                        XA_CARDINAL, 32, PropModeReplace,
                        reinterpret_cast<unsigned char*>(&userTime), 1);
        mWmProtocols = XInternAtom(mDisplay, "WM_PROTOCOLS", False);
        mWmDeleteWindow = XInternAtom(mDisplay, "WM_DELETE_WINDOW", False);
        mXEmbed = XInternAtom(mDisplay, "_XEMBED", False);
        mXEmbedInfo = XInternAtom(mDisplay, "_XEMBED_INFO", False);
        XSetWMProtocols(mDisplay, mWindow, &mWmDeleteWindow, 1);
        mResizable = instance().canResizeGui();
        applySizeHints();
        XFlush(mDisplay);

        if (instance().wantsIdleTimer())
            startIdleTimer();
        return true;
    }

    void hide() override
    {
        XWithdrawWindow(mDisplay, mWindow, DefaultScreen(mDisplay));
        XFlush(mDisplay);
        setLastShowTime(0);
    }

    void show() override
    {
        setLastShowTime(base::core::System::getTimeMillis());
        XMapWindow(mDisplay, mWindow);
        XFlush(mDisplay);
    }

    void setTitle(const base::core::String& title) override
    {
        const std::string utf8 = title.toUtf8();
        XStoreName(mDisplay, mWindow, utf8.c_str());
        XChangeProperty(mDisplay, mWindow, XInternAtom(mDisplay, "_NET_WM_NAME", False),
                        XInternAtom(mDisplay, "UTF8_STRING", False), 8, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(utf8.data()), int(utf8.size()));
        XFlush(mDisplay);
    }

    void setResizable(bool resizable) override
    {
        mResizable = resizable;
        applySizeHints();
        XFlush(mDisplay);
    }

    void move(int32_t x, int32_t y) override
    {
        placeClient(WindowRect::fromPositionAndSize(x, y, mClient.width(), mClient.height()));
    }

    bool canHostEditor() override { return true; }
    bool isNativeWindow() const override { return true; }

    // The display's DPI over the 96 of an unscaled screen.
    float getContentScale() override
    {
        return float(instance().getHost()->getDisplayConnection()->getDpi()) * (1.0f / 96.0f);
    }

    // The host's window or an editor's window inside it.
    bool contains(Window window) const
    {
        return window != 0 && (window == mWindow || mEditorWindows.count(window) != 0);
    }

    void getClientScreenPosition(int32_t& x, int32_t& y) override
    {
        x = 0;
        y = 0;
        int rootX = 0;
        int rootY = 0;
        Window child = 0;
        if (XTranslateCoordinates(mDisplay, mWindow, DefaultRootWindow(mDisplay), 0, 0, &rootX,
                                  &rootY, &child)) {
            x = rootX;
            y = rootY;
        }
    }

    void getScreenPosition(int32_t& x, int32_t& y) override
    {
        x = 0;
        y = 0;
        int rootX = 0;
        int rootY = 0;
        Window child = 0;
        if (XTranslateCoordinates(mDisplay, mWindow, DefaultRootWindow(mDisplay), 0, 0, &rootX,
                                  &rootY, &child)) {
            const FrameExtents frame = frameExtents();
            x = clampToInt32(int64_t(rootX) - frame.left);
            y = clampToInt32(int64_t(rootY) - frame.top);
        }
    }

    // The editor's windows are inside now: the XEmbed clients among them are embedded (their
    // creation events, handled later, find them embedded already).
    void editorAttached() override
    {
        std::vector<Window> inside;
        {
            ErrorTrap trap(mDisplay);
            Window root = 0;
            Window parent = 0;
            Window* children = nullptr;
            unsigned count = 0;
            if (XQueryTree(mDisplay, mWindow, &root, &parent, &children, &count) && children != nullptr)
                inside.assign(children, children + std::min<size_t>(count, kMaxEditorWindows));
            if (children != nullptr)
                XFree(children);
            trap.end();
        }
        for (Window child : inside) {
            followEditorWindows(child);
            embedClient(child);
        }
    }

    void setClientSize(int32_t width, int32_t height) override
    {
        // The size hints of a fixed window must follow, or a window manager keeps the old size.
        const WindowRect wanted =
            WindowRect::fromPositionAndSize(mClient.left, mClient.top, width, height);
        mPendingSize = wanted;
        applySizeHints();
        mPendingSize = {};
        placeClient(wanted);
    }

    // May delete this window (a close, a key or a size the editor answers by closing).
    void handleEvent(const XEvent& event)
    {
        switch (event.type) {
        case ConfigureNotify: {
            // Editor windows inside report theirs too (SubstructureNotify): not the window's.
            if (event.xconfigure.window != mWindow)
                return;
            // A window manager's synthetic event carries root coordinates; a real one is
            // relative to the parent (the frame), so ask the server.
            int rootX = event.xconfigure.x;
            int rootY = event.xconfigure.y;
            if (!event.xconfigure.send_event) {
                Window child = 0;
                XTranslateCoordinates(mDisplay, mWindow, DefaultRootWindow(mDisplay), 0, 0,
                                      &rootX, &rootY, &child);
            }
            const WindowRect now = WindowRect::fromPositionAndSize(
                rootX, rootY, event.xconfigure.width, event.xconfigure.height);
            if (now == mClient) {
                // The echo of the host's own geometry (or of its correction).
                mCorrectedProposal = WindowRect{};
                return;
            }
            takeGeometryFromOutside(now);
            return;
        }
        case CreateNotify:
            if (contains(event.xcreatewindow.parent))
                followEditorWindows(event.xcreatewindow.window);
            if (event.xcreatewindow.parent == mWindow)
                embedClient(event.xcreatewindow.window);
            return;
        case ReparentNotify:
            if (event.xreparent.window == mWindow)
                return;
            if (contains(event.xreparent.parent)) {
                followEditorWindows(event.xreparent.window);
                if (event.xreparent.parent == mWindow)
                    embedClient(event.xreparent.window);
            } else {
                mEditorWindows.erase(event.xreparent.window);
                forgetClient(event.xreparent.window);
            }
            return;
        case DestroyNotify:
            mEditorWindows.erase(event.xdestroywindow.window);
            forgetClient(event.xdestroywindow.window);
            return;
        case PropertyNotify:
            // Only the windows directly inside report their properties (see followEditorWindows).
            mLastServerTime = event.xproperty.time;
            if (event.xproperty.window != mWindow && event.xproperty.atom == mXEmbedInfo)
                embedClient(event.xproperty.window);
            return;
        case KeyPress:
        case KeyRelease:
            mLastServerTime = event.xkey.time;
            handleKey(event.xkey);
            return;
        case ClientMessage:
            if (event.xclient.message_type == mWmProtocols && event.xclient.format == 32 &&
                Atom(event.xclient.data.l[0]) == mWmDeleteWindow)
                onCloseRequested(getHandle());
            else if (event.xclient.message_type == mXEmbed && event.xclient.format == 32 &&
                     event.xclient.window == mWindow &&
                     event.xclient.data.l[1] == kXEmbedRequestFocus && mActive)
                sendToFocusedClient(kXEmbedFocusIn, kXEmbedFocusCurrent);
            return;
        case ButtonPress:
            mLastServerTime = event.xbutton.time;
            onActivated(getHandle(), true);
            return;
        case FocusIn: {
            // The focus comes from outside: keys released meanwhile were not seen, so none
            // counts as down.
            if (event.xfocus.detail != NotifyInferior)
                gKeysDown.reset();
            if (crossesWindowTree(event.xfocus))
                setActive(true);
            // May delete this window (the activation goes back to the owner): the last step.
            if (event.xfocus.mode == NotifyNormal && event.xfocus.detail != NotifyInferior)
                onActivated(getHandle(), false);
            return;
        }
        case FocusOut:
            if (crossesWindowTree(event.xfocus))
                setActive(false);
            return;
        default:
            return;
        }
    }

protected:
    void returnActivationToOwner() override
    {
        if (getOwnerWindow() == 0)
            return;
        XSetInputFocus(mDisplay, Window(getOwnerWindow()), RevertToParent, CurrentTime);
        XFlush(mDisplay);
    }

private:
    // A geometry another client gave the window: the user's drag through a window manager, or
    // any client without one. A new size is what the editor accepts (a fixed-size editor's
    // window goes back to its size), a new place is kept on the screen; the window is corrected
    // once per proposal and the outcome reported. May delete this window (the editor's answer).
    void takeGeometryFromOutside(const WindowRect& proposed)
    {
        const int64_t handle = getHandle();
        WindowRect placed = proposed;
        if (!(proposed == mCorrectedProposal)) {
            if (proposed.width() != mClient.width() || proposed.height() != mClient.height()) {
                int32_t width = int32_t(proposed.width());
                int32_t height = int32_t(proposed.height());
                if (!instance().canResizeGui()) {
                    width = int32_t(mClient.width());
                    height = int32_t(mClient.height());
                } else if (!onSizing(handle, width, height)) {
                    // Refused: the user's size stands, as the Windows frame keeps it.
                    width = int32_t(proposed.width());
                    height = int32_t(proposed.height());
                }
                if (findInstance(handle) == nullptr)
                    return;
                placed = WindowRect::fromPositionAndSize(proposed.left, proposed.top,
                                                         clampSize(width), clampSize(height));
            }
            if (proposed.left != mClient.left || proposed.top != mClient.top) {
                const FrameExtents frame = frameExtents();
                WindowRect outer = frame.grow(placed);
                keepWindowOnScreen(outer, workAreaFor(outer));
                placed = WindowRect::fromPositionAndSize(int64_t(outer.left) + frame.left,
                                                         int64_t(outer.top) + frame.top,
                                                         placed.width(), placed.height());
            }
            if (!(placed == proposed)) {
                mCorrectedProposal = proposed;
                XMoveResizeWindow(mDisplay, mWindow, clampPosition(placed.left),
                                  clampPosition(placed.top), clampSize(placed.width()),
                                  clampSize(placed.height()));
                XFlush(mDisplay);
            }
        }
        const WindowRect before = mClient;
        mClient = placed;
        reportClientRectChange(handle, before, placed);
    }

    // Selects keys on window and every window inside it, so that keys typed into the editor
    // reach the host too, and the properties of the windows directly inside (an XEmbed client's
    // _XEMBED_INFO); windows that are gone already are skipped quietly. Each window's events are
    // selected before its children are asked for: a child the editor creates in between is then
    // reported by its creation event, where asking first would miss it both ways.
    void followEditorWindows(Window window)
    {
        ErrorTrap trap(mDisplay);
        std::vector<Window> pending{window};
        while (!pending.empty() && mEditorWindows.size() < kMaxEditorWindows) {
            const Window next = pending.back();
            pending.pop_back();
            if (contains(next))
                continue;
            mEditorWindows.insert(next);
            XSelectInput(mDisplay, next, kEditorWindowEvents);
            Window root = 0;
            Window parent = 0;
            Window* children = nullptr;
            unsigned count = 0;
            const bool known = XQueryTree(mDisplay, next, &root, &parent, &children, &count) != 0;
            // A property set before this selection is read by embedClient, which follows.
            if (known && parent == mWindow)
                XSelectInput(mDisplay, next, kEditorWindowEvents | PropertyChangeMask);
            if (known && children != nullptr) {
                // Never more waiting than can still be followed.
                const size_t used = mEditorWindows.size() + pending.size();
                const size_t room = used < kMaxEditorWindows ? kMaxEditorWindows - used : 0;
                pending.insert(pending.end(), children, children + std::min<size_t>(count, room));
            }
            if (children != nullptr)
                XFree(children);
        }
        trap.end();
    }

    // A window directly inside: when it carries _XEMBED_INFO it is an XEmbed client, told of its
    // embedding once and mapped or unmapped as its XEMBED_MAPPED flag asks (a flag that was
    // never set unmaps nothing: such a client maps itself). Called again on each change of the
    // property; without the property (not a client, not yet, or no longer) nothing happens.
    void embedClient(Window child)
    {
        ErrorTrap trap(mDisplay);
        unsigned long version = 0;
        unsigned long flags = 0;
        const bool isClient = readXEmbedInfo(child, version, flags);
        auto known = mXEmbedClients.find(child);
        if (!isClient || (known == mXEmbedClients.end() && mXEmbedClients.size() >= kMaxEditorWindows)) {
            trap.end();
            if (!isClient)
                forgetClient(child);
            return;
        }
        const bool isNew = known == mXEmbedClients.end();
        const unsigned long before = isNew ? 0 : known->second;
        mXEmbedClients[child] = flags;
        if (isNew) {
            sendXEmbed(child, kXEmbedEmbeddedNotify, 0, long(mWindow),
                       long(std::min(version, kXEmbedVersion)));
            if (mFocusedClient == 0)
                mFocusedClient = child;
            if (mActive) {
                sendXEmbed(child, kXEmbedWindowActivate, 0, 0, 0);
                if (mFocusedClient == child)
                    sendXEmbed(child, kXEmbedFocusIn, kXEmbedFocusCurrent, 0, 0);
            }
        }
        if ((flags & kXEmbedMapped) != 0 && (isNew || (before & kXEmbedMapped) == 0))
            XMapWindow(mDisplay, child);
        else if ((flags & kXEmbedMapped) == 0 && (before & kXEmbedMapped) != 0)
            XUnmapWindow(mDisplay, child);
        trap.end();
    }

    void forgetClient(Window window)
    {
        mXEmbedClients.erase(window);
        if (mFocusedClient == window)
            mFocusedClient = mXEmbedClients.empty() ? 0 : mXEmbedClients.begin()->first;
    }

    // The version and flags of window's _XEMBED_INFO (two CARD32 items); false without it.
    bool readXEmbedInfo(Window window, unsigned long& version, unsigned long& flags)
    {
        Atom type = 0;
        int format = 0;
        unsigned long count = 0;
        unsigned long after = 0;
        unsigned char* data = nullptr;
        bool found = false;
        if (XGetWindowProperty(mDisplay, window, mXEmbedInfo, 0, 2, False, AnyPropertyType, &type,
                               &format, &count, &after, &data) == Success &&
            data != nullptr && format == 32 && count >= 2) {
            // Xlib hands format-32 items as longs.
            const long* items = reinterpret_cast<const long*>(data);
            version = static_cast<unsigned long>(items[0]) & 0xFFFFFFFFu;
            flags = static_cast<unsigned long>(items[1]) & 0xFFFFFFFFu;
            found = true;
        }
        if (data != nullptr)
            XFree(data);
        return found;
    }

    // An XEmbed message to a client, delivered to the client that created its window.
    void sendXEmbed(Window client, long message, long detail, long data1, long data2)
    {
        XEvent event{};
        event.xclient.type = ClientMessage;
        event.xclient.window = client;
        event.xclient.message_type = mXEmbed;
        event.xclient.format = 32;
        event.xclient.data.l[0] = long(mLastServerTime);
        event.xclient.data.l[1] = message;
        event.xclient.data.l[2] = detail;
        event.xclient.data.l[3] = data1;
        event.xclient.data.l[4] = data2;
        XSendEvent(mDisplay, client, False, NoEventMask, &event);
    }

    void sendToFocusedClient(long message, long detail)
    {
        if (mFocusedClient == 0)
            return;
        ErrorTrap trap(mDisplay);
        sendXEmbed(mFocusedClient, message, detail, 0, 0);
        trap.end();
    }

    // The window gained or lost the focus from outside: every client is told of the activation,
    // the focused one of the focus too.
    void setActive(bool active)
    {
        if (active == mActive)
            return;
        mActive = active;
        if (mXEmbedClients.empty())
            return;
        ErrorTrap trap(mDisplay);
        for (const auto& [client, flags] : mXEmbedClients) {
            if (active) {
                sendXEmbed(client, kXEmbedWindowActivate, 0, 0, 0);
                if (client == mFocusedClient)
                    sendXEmbed(client, kXEmbedFocusIn, kXEmbedFocusCurrent, 0, 0);
            } else {
                if (client == mFocusedClient)
                    sendXEmbed(client, kXEmbedFocusOut, 0, 0, 0);
                sendXEmbed(client, kXEmbedWindowDeactivate, 0, 0, 0);
            }
        }
        trap.end();
    }

    // A key of the window or of an editor's window inside it: the pass-through decides; a key
    // left to the host's own window goes to the format's key handler, and to the owner when
    // that declines. May delete this window: nothing of it is used after the handlers.
    void handleKey(const XKeyEvent& key)
    {
        const bool isKeyDown = key.type == KeyPress;
        const unsigned keycode = key.keycode & 0xFFu;
        KeyPassThrough::KeyMessage message;
        message.isKeyDown = isKeyDown;
        message.isRepeat = isKeyDown && gKeysDown.test(keycode);
        gKeysDown.set(keycode, isKeyDown);
        // X11 key codes are the PC keyboard's scan codes plus 8.
        message.scanCode = keycode >= 8 ? int32_t(keycode - 8) : 0;
        // A fresh press of a key still held for the workstation: its release went to another
        // window while the focus was away, so the hold is stale (left, the press would be
        // dropped as a repeat and the key lost until it is pressed once more).
        if (isKeyDown && !message.isRepeat)
            instance().getHost()->getKeyPassThrough().forget(message.scanCode);
        const uint32_t keySym = keySymOf(mDisplay, key);
        message.virtualKey = x11_key_map::virtualKeyFromKeySym(keySym);
        // The state is the one before this key; Windows reads it after, so a modifier key's own
        // press counts as held. X11 names no side: either Shift or Control counts, and Alt is
        // Mod1 (AltGr is a key of its own there, as the left-Alt rule intends).
        KeyPassThrough::Modifiers modifiers;
        modifiers.leftShift = (key.state & ShiftMask) != 0 || (isKeyDown && message.virtualKey == 0x10);
        modifiers.leftControl =
            (key.state & ControlMask) != 0 || (isKeyDown && message.virtualKey == 0x11);
        modifiers.leftAlt = (key.state & Mod1Mask) != 0 ||
                            (isKeyDown && (keySym == XK_Alt_L || keySym == XK_Meta_L));

        Display* const display = mDisplay;
        const Window owner = Window(getOwnerWindow());
        const int64_t handle = getHandle();
        const bool ownWindow = key.window == mWindow;
        switch (onKeyMessage(handle, message, modifiers, capsLockIsOn(display))) {
        case KeyPassThrough::Outcome::Forward:
            sendKeyToOwner(display, owner, key);
            return;
        case KeyPassThrough::Outcome::Drop:
            return;
        case KeyPassThrough::Outcome::Dispatch:
            break;
        }
        // An editor's own window has the key already (its connection got it from the server).
        if (!ownWindow)
            return;
        const int32_t bits = (modifiers.leftShift ? kKeyModifierShift : 0) |
                             (modifiers.leftControl ? kKeyModifierControl : 0) |
                             (modifiers.leftAlt ? kKeyModifierLeftAlt : 0);
        if (onWindowKey(handle, isKeyDown, message.scanCode,
                        x11_key_map::characterFromKeySym(keySym), message.virtualKey, bits))
            sendKeyToOwner(display, owner, key);
    }

    unsigned long lightGrey()
    {
        XColor colour{};
        Colormap map = DefaultColormap(mDisplay, DefaultScreen(mDisplay));
        if (XParseColor(mDisplay, map, "#c0c0c0", &colour) && XAllocColor(mDisplay, map, &colour))
            return colour.pixel;
        return WhitePixel(mDisplay, DefaultScreen(mDisplay));
    }

    bool windowRectOf(Window window, WindowRect& rect)
    {
        ErrorTrap trap(mDisplay);
        XWindowAttributes attributes{};
        int rootX = 0;
        int rootY = 0;
        Window child = 0;
        const bool known =
            XGetWindowAttributes(mDisplay, window, &attributes) != 0 &&
            XTranslateCoordinates(mDisplay, window, DefaultRootWindow(mDisplay), 0, 0, &rootX,
                                  &rootY, &child);
        if (trap.end() != 0 || !known)
            return false;
        rect = WindowRect::fromPositionAndSize(rootX, rootY, attributes.width, attributes.height);
        return true;
    }

    // The work area of the monitor nearest to rect: the monitor's rectangle (XRandR; the whole
    // screen without it) cut to _NET_WORKAREA of the current desktop where one is set.
    WindowRect workAreaFor(const WindowRect& rect)
    {
        Window root = DefaultRootWindow(mDisplay);
        std::vector<WindowRect> monitors;
        int count = 0;
        if (XRRMonitorInfo* infos = XRRGetMonitors(mDisplay, root, True, &count)) {
            for (int i = 0; i < count; ++i)
                monitors.push_back(WindowRect::fromPositionAndSize(infos[i].x, infos[i].y,
                                                                   infos[i].width,
                                                                   infos[i].height));
            XRRFreeMonitors(infos);
        }
        if (monitors.empty()) {
            const int screen = DefaultScreen(mDisplay);
            monitors.push_back(WindowRect::fromPositionAndSize(
                0, 0, DisplayWidth(mDisplay, screen), DisplayHeight(mDisplay, screen)));
        }
        WindowRect area = nearestWorkArea(rect, monitors.data(), int32_t(monitors.size()));
        constexpr long kMaxDesktops = 64;
        const std::vector<long> desktop = readCardinals(mDisplay, root, "_NET_CURRENT_DESKTOP", 1);
        const long index = desktop.empty() ? 0 : std::clamp<long>(desktop[0], 0, kMaxDesktops - 1);
        const std::vector<long> workAreas =
            readCardinals(mDisplay, root, "_NET_WORKAREA", 4 * kMaxDesktops);
        if (workAreas.size() >= size_t(4 * (index + 1))) {
            const long* w = &workAreas[size_t(4 * index)];
            const WindowRect managed = WindowRect::fromPositionAndSize(w[0], w[1], w[2], w[3]);
            const WindowRect cut{std::max(area.left, managed.left), std::max(area.top, managed.top),
                                 std::min(area.right, managed.right),
                                 std::min(area.bottom, managed.bottom)};
            if (cut.width() > 0 && cut.height() > 0)
                area = cut;
        }
        return area;
    }

    FrameExtents frameExtents()
    {
        const std::vector<long> sides = readCardinals(mDisplay, mWindow, "_NET_FRAME_EXTENTS", 4);
        if (sides.size() != 4)
            return FrameExtents{};
        auto side = [](long value) { return int32_t(std::clamp<long>(value, 0, 4096)); };
        return FrameExtents{side(sides[0]), side(sides[1]), side(sides[2]), side(sides[3])};
    }

    void applySizeHints()
    {
        XSizeHints* hints = XAllocSizeHints();
        if (hints == nullptr)
            return;
        hints->flags = PWinGravity;
        hints->win_gravity = StaticGravity;
        if (!mResizable) {
            const WindowRect& size = mPendingSize.width() > 0 ? mPendingSize : mClient;
            hints->flags |= PMinSize | PMaxSize;
            hints->min_width = hints->max_width = int(clampSize(size.width()));
            hints->min_height = hints->max_height = int(clampSize(size.height()));
        }
        XSetWMNormalHints(mDisplay, mWindow, hints);
        XFree(hints);
    }

    // Puts the client area at client (kept on the work area with its frame) and reports the
    // change at once; the server's echo of it is then recognised and not reported again.
    void placeClient(const WindowRect& client)
    {
        const FrameExtents frame = frameExtents();
        WindowRect outer = frame.grow(client);
        fitRectToWorkArea(outer, workAreaFor(outer));
        const WindowRect placed = WindowRect::fromPositionAndSize(
            int64_t(outer.left) + frame.left, int64_t(outer.top) + frame.top,
            clampSize(client.width()), clampSize(client.height()));
        XMoveResizeWindow(mDisplay, mWindow, clampPosition(placed.left), clampPosition(placed.top),
                          clampSize(placed.width()), clampSize(placed.height()));
        XFlush(mDisplay);
        const WindowRect before = mClient;
        mClient = placed;
        reportClientRectChange(getHandle(), before, placed);
    }

    void startIdleTimer()
    {
        mIdleTimer = timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
        if (mIdleTimer < 0)
            return;
        itimerspec period{};
        period.it_interval.tv_nsec = long(kIdleTimerMillis) * 1000000;
        period.it_value = period.it_interval;
        timerfd_settime(mIdleTimer, 0, &period, nullptr);
        const int fd = mIdleTimer;
        const int64_t handle = getHandle();
        mIdleWatch = instance().getHost()->addFileDescriptorWatch(fd, [fd, handle] {
            uint64_t expirations = 0;
            // Late expirations are coalesced into one idle call.
            if (read(fd, &expirations, sizeof expirations) == sizeof expirations)
                onIdleTimer(handle);
        });
    }

    Display* const mDisplay;
    Window mWindow = 0;
    WindowRect mClient;
    WindowRect mPendingSize;
    // The outside geometry last corrected; the same proposal again is taken as it is.
    WindowRect mCorrectedProposal;
    std::unordered_set<Window> mEditorWindows;
    // The XEmbed clients directly inside, with the flags of their _XEMBED_INFO as last read; the
    // one that has the focus while the window is active; whether the window has the focus.
    std::unordered_map<Window, unsigned long> mXEmbedClients;
    Window mFocusedClient = 0;
    bool mActive = false;
    // The server time of the last event that carried one, for the XEmbed messages (0 until then,
    // which reads as CurrentTime).
    Time mLastServerTime = 0;
    bool mResizable = false;
    Atom mWmProtocols = 0;
    Atom mWmDeleteWindow = 0;
    Atom mXEmbed = 0;
    Atom mXEmbedInfo = 0;
    int mIdleTimer = -1;
    int32_t mIdleWatch = -1;
};

// The display's resources changed (Xft.dpi among them): every shown editor gets the scale
// anew, as Windows tells a window of a new DPI.
void rescaleEditors(PluginHost& host)
{
    for (const SmartPtr<PluginInstance>& instance : host.getPluginInstances().snapshot()) {
        PluginWindow* window = instance->getWindow();
        if (window != nullptr && !instance->isWindowHidden())
            instance->setGuiScale(window->getContentScale());
    }
}

void dispatchEvent(const void* nativeEvent)
{
    const XEvent& event = *static_cast<const XEvent*>(nativeEvent);
    PluginHost* host = PluginHost::getCurrent();
    if (host == nullptr)
        return;
    if (event.type == PropertyNotify &&
        event.xproperty.window == DefaultRootWindow(event.xproperty.display)) {
        if (event.xproperty.atom == XA_RESOURCE_MANAGER)
            rescaleEditors(*host);
        return;
    }
    const Window target = event.xany.window;
    for (const SmartPtr<PluginInstance>& instance : host->getPluginInstances().snapshot()) {
        auto* window = dynamic_cast<X11PluginWindow*>(instance->getWindow());
        if (window != nullptr && window->contains(target)) {
            window->handleEvent(event);
            return;
        }
    }
}

}  // namespace

std::unique_ptr<PluginWindow> PluginWindow::createPlatformWindow(PluginInstance& instance,
                                                                 int64_t ownerWindow, int32_t x,
                                                                 int32_t y, int32_t width,
                                                                 int32_t height)
{
    DisplayConnection* connection = instance.getHost()->getDisplayConnection();
    auto* display = static_cast<Display*>(connection->getNativeDisplay());
    connection->setNativeEventHandler(&dispatchEvent);
    // Changes of the server's resources (Xft.dpi) come as a property change of the root.
    XSelectInput(display, DefaultRootWindow(display), PropertyChangeMask);
    auto window =
        std::make_unique<X11PluginWindow>(instance, display, ownerWindow, x, y, width, height);
    if (!window->create())
        return nullptr;
    return window;
}
