// The test plug-in's editor view. On X11 it opens an Xlib connection of its own in attached(),
// creates a coloured child window inside the host's window, and asks its frame for the host's
// run loop: a timer (which also runs the test's requests: resizes and context menus) and a watch
// on its X connection (which handles the child's Expose events by drawing). Everything the host
// does to it is recorded in the module's Observations. The XEmbed kind keeps its window unmapped
// until its embedder tells it of the embedding (or it sees its own _XEMBED_INFO written), as
// toolkits that speak XEmbed do, and registers only the event handler.

#include "Vst3TestPluginEditor.h"

#include <X11/Xlib.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <thread>

#include "Vst3TestPluginCounted.h"
#include "Vst3TestPluginModes.h"
#include "pluginterfaces/gui/iplugviewcontentscalesupport.h"
#include "pluginterfaces/vst/ivstcontextmenu.h"

using namespace Steinberg;
using namespace Steinberg::Vst;

// Declared with C linkage. The module answers it with the one Observations record that every view
// event below is written to, and observed() dereferences the result without a check.
extern "C" vst3_test_plugin::Observations* zelvorVst3TestObservations();

namespace vst3_test_plugin {
namespace {

Observations& observed()
{
    return *zelvorVst3TestObservations();
}

// A null iid answers false instead of being read, so a host passing null gets kNoInterface.
bool sameId(const TUID iid, const FUID& wanted)
{
    return iid != nullptr && FUID::fromTUID(iid) == wanted;
}

// A counted object for the small handler classes.
template <typename Interface>
class Counted : public Interface, public CountedTestObject
{
public:
    // Answers FUnknown and Interface with the same pointer and adds a reference the caller must
    // release. Any other id sets *obj to null.
    tresult PLUGIN_API queryInterface(const TUID iid, void** obj) override
    {
        if (sameId(iid, FUnknown::iid) || sameId(iid, Interface::iid)) {
            addRef();
            *obj = static_cast<Interface*>(this);
            return kResultOk;
        }
        *obj = nullptr;
        return kNoInterface;
    }
    uint32 PLUGIN_API addRef() override { return addReference(); }
    uint32 PLUGIN_API release() override { return releaseReference(); }

protected:
    // The destructor is protected, so a handler is deleted only by releaseReference when its last
    // reference goes.
    virtual ~Counted() = default;
};

class View;

// The handler keeps a plain reference to its view and does not count it. removed() unregisters it
// and drops its reference before the view's window is closed.
class TimerHandler : public Counted<Linux::ITimerHandler>
{
public:
    explicit TimerHandler(View& view) : mView(view) {}
    void PLUGIN_API onTimer() override;

private:
    View& mView;
};

class EventHandler : public Counted<Linux::IEventHandler>
{
public:
    explicit EventHandler(View& view) : mView(view) {}
    void PLUGIN_API onFDIsSet(Linux::FileDescriptor fd) override;

private:
    View& mView;
};

// The target the view attaches to its own menu item. Executing it records the tag the host passes
// back, which a test compares with kPluginMenuTag.
class MenuTarget : public Counted<IContextMenuTarget>
{
public:
    tresult PLUGIN_API executeMenuItem(int32 tag) override
    {
        observed().pluginMenuExecutedTag = tag;
        return kResultOk;
    }
};

// The view starts with the single reference from CountedTestObject, which is the reference
// createTestEditorView hands out. It deletes itself at the last release.
class View final : public IPlugView, public IPlugViewContentScaleSupport, public CountedTestObject
{
public:
    // Counted here and again in ~View, so a test can check that every created view was destroyed.
    View(EditorKind kind, std::function<IComponentHandler*()> handler) : mKind(kind), mHandler(std::move(handler))
    {
        observed().viewsCreated++;
    }

    tresult PLUGIN_API queryInterface(const TUID iid, void** obj) override
    {
        if (sameId(iid, FUnknown::iid) || sameId(iid, IPlugView::iid)) {
            addRef();
            *obj = static_cast<IPlugView*>(this);
            return kResultOk;
        }
        // The NoX11 kind hides content-scale support as well as refusing every platform type.
        if (sameId(iid, IPlugViewContentScaleSupport::iid) && mKind != EditorKind::NoX11) {
            addRef();
            *obj = static_cast<IPlugViewContentScaleSupport*>(this);
            return kResultOk;
        }
        *obj = nullptr;
        return kNoInterface;
    }
    uint32 PLUGIN_API addRef() override { return addReference(); }
    uint32 PLUGIN_API release() override { return releaseReference(); }

    tresult PLUGIN_API isPlatformTypeSupported(FIDString type) override
    {
        if (mKind == EditorKind::NoX11 || type == nullptr)
            return kResultFalse;
        return std::strcmp(type, kPlatformTypeX11EmbedWindowID) == 0 ? kResultTrue : kResultFalse;
    }

    tresult PLUGIN_API attached(void* parent, FIDString type) override
    {
        // Refuses a type other than the X11 embed window ID, a null parent, and a second attach
        // while a display is still open, which mDisplay marks.
        if (isPlatformTypeSupported(type) != kResultTrue || parent == nullptr || mDisplay != nullptr)
            return kResultFalse;
        // Opens a connection of the view's own. With a null name, Xlib takes the display from the
        // DISPLAY environment variable.
        mDisplay = XOpenDisplay(nullptr);
        if (mDisplay == nullptr)
            return kResultFalse;
        // The host passes the X window id as the value of the pointer, not as an address.
        const auto parentWindow = static_cast<::Window>(reinterpret_cast<uintptr_t>(parent));
        if (mKind == EditorKind::XEmbed)
            return attachXEmbedClient(parentWindow);
        // The window takes its size from the observed width and height, the same values getSize
        // reports, so the first layout agrees with the host's query.
        mWindow = XCreateSimpleWindow(mDisplay, parentWindow, 0, 0, unsigned(observed().viewWidth.load()),
                                      unsigned(observed().viewHeight.load()), 0, 0, kBackground);
        // Only Expose is selected, the one event onDisplayReadable draws on for this kind.
        XSelectInput(mDisplay, mWindow, ExposureMask);
        mGc = XCreateGC(mDisplay, mWindow, 0, nullptr);
        XMapWindow(mDisplay, mWindow);
        // Flushes so the server creates and maps the child before control returns to the host.
        XFlush(mDisplay);
        observed().parentWindow = parentWindow;
        observed().childWindow = mWindow;

        void* loop = nullptr;
        // The run loop comes only from the frame. If setFrame was not called before attached,
        // there is no timer and no event watch, so no Expose is handled and no test request runs.
        // The reference queryInterface adds is dropped in removed().
        if (mFrame != nullptr && mFrame->queryInterface(Linux::IRunLoop::iid, &loop) == kResultOk && loop != nullptr) {
            mRunLoop = static_cast<Linux::IRunLoop*>(loop);
            observed().gotRunLoop = 1;
            mTimer = new TimerHandler(*this);
            mEvents = new EventHandler(*this);
            // The timer asks for a 10 ms interval. The event handler watches the file descriptor
            // of this view's own X connection.
            mRunLoop->registerTimer(mTimer, 10);
            mRunLoop->registerEventHandler(mEvents, ConnectionNumber(mDisplay));
        }
        observed().attachedCount++;
        return kResultOk;
    }

    // Unregisters both handlers before releasing them, so the run loop no longer calls into a view
    // whose display is about to close. The run loop reference from queryInterface is dropped here
    // too.
    tresult PLUGIN_API removed() override
    {
        if (mRunLoop != nullptr) {
            mRunLoop->unregisterTimer(mTimer);
            mRunLoop->unregisterEventHandler(mEvents);
            mRunLoop->release();
            mRunLoop = nullptr;
        }
        // Drops the creation reference of each handler. Both pointers are cleared so a second
        // removed() does nothing.
        if (mTimer != nullptr)
            mTimer->release();
        if (mEvents != nullptr)
            mEvents->release();
        mTimer = nullptr;
        mEvents = nullptr;
        // Runs after the handlers are gone, so no callback can reach the closed display.
        closeWindow();
        observed().removedCount++;
        return kResultOk;
    }

    tresult PLUGIN_API onWheel(float) override { return kResultFalse; }
    tresult PLUGIN_API onKeyDown(char16 key, int16 keyCode, int16 modifiers) override
    {
        return recordKey(true, key, keyCode, modifiers);
    }
    tresult PLUGIN_API onKeyUp(char16 key, int16 keyCode, int16 modifiers) override
    {
        return recordKey(false, key, keyCode, modifiers);
    }
    // Reports the observed size, which both onSize and the test write.
    tresult PLUGIN_API getSize(ViewRect* size) override
    {
        if (size == nullptr)
            return kInvalidArgument;
        *size = ViewRect(0, 0, observed().viewWidth.load(), observed().viewHeight.load());
        return kResultOk;
    }
    // Records the requested size and adopts it as the view size. It resizes the X window only
    // while attached and only when both sides are positive.
    tresult PLUGIN_API onSize(ViewRect* size) override
    {
        if (size == nullptr)
            return kInvalidArgument;
        observed().lastOnSizeWidth = size->getWidth();
        observed().lastOnSizeHeight = size->getHeight();
        observed().onSizeCount++;
        observed().viewWidth = size->getWidth();
        observed().viewHeight = size->getHeight();
        if (mDisplay != nullptr && size->getWidth() > 0 && size->getHeight() > 0) {
            XResizeWindow(mDisplay, mWindow, unsigned(size->getWidth()), unsigned(size->getHeight()));
            XFlush(mDisplay);
        }
        return kResultOk;
    }
    tresult PLUGIN_API onFocus(TBool) override { return kResultOk; }
    tresult PLUGIN_API setFrame(IPlugFrame* frame) override
    {
        if (frame != nullptr)
            frame->addRef();
        if (mFrame != nullptr)
            mFrame->release();
        mFrame = frame;
        return kResultOk;
    }
    tresult PLUGIN_API canResize() override { return kResultTrue; }
    // Raises each side to the minimum of 100 wide and 80 high by moving right or bottom. For
    // example, {0,0,40,200} becomes {0,0,100,200}.
    tresult PLUGIN_API checkSizeConstraint(ViewRect* rect) override
    {
        if (rect == nullptr)
            return kInvalidArgument;
        if (rect->getWidth() < 100)
            rect->right = rect->left + 100;
        if (rect->getHeight() < 80)
            rect->bottom = rect->top + 80;
        return kResultOk;
    }

    tresult PLUGIN_API setContentScaleFactor(ScaleFactor factor) override
    {
        // Stores the factor in thousandths, rounded: 1.5 gives 1500.5, which is truncated to 1500.
        observed().contentScaleMillis = static_cast<int32_t>(factor * 1000.0f + 0.5f);
        observed().contentScaleCount++;
        return kResultOk;
    }

    // Main thread, from the run loop.
    void onTimer()
    {
        observed().timerFired++;
        // exchange(0) takes each request once, and zero in both means none is pending. A request
        // that arrives without a frame is still taken and dropped.
        const int32_t width = observed().resizeRequestWidth.exchange(0);
        const int32_t height = observed().resizeRequestHeight.exchange(0);
        if ((width != 0 || height != 0) && mFrame != nullptr) {
            // Calls resizeView from a new thread. The extra references on frame and view keep both
            // alive until that thread releases them, even if the host detaches and releases the
            // view meanwhile.
            if (observed().resizeFromThread.exchange(0) != 0) {
                IPlugFrame* frame = mFrame;
                frame->addRef();
                addRef();
                std::thread([this, frame, width, height] {
                    requestResize(frame, width, height);
                    frame->release();
                    release();
                }).detach();
            } else {
                requestResize(mFrame, width, height);
            }
        }
        // The menu request is the mode runContextMenu acts on: 1, 2 or 3. Zero means no request.
        const int32_t menu = observed().menuRequest.exchange(0);
        if (menu != 0)
            runContextMenu(menu);
    }

    // Drains every queued event, because one readable signal on the descriptor can stand for
    // several events. It flushes once at the end for whatever the drawing sent.
    void onDisplayReadable()
    {
        observed().fdFired++;
        if (mDisplay == nullptr)
            return;
        while (XPending(mDisplay) > 0) {
            XEvent event;
            XNextEvent(mDisplay, &event);
            // The XEmbed kind passes every event to its own handler and never reaches the plain
            // Expose drawing below.
            if (mKind == EditorKind::XEmbed) {
                handleXEmbedClientEvent(event);
                continue;
            }
            if (event.type == Expose && event.xexpose.window == mWindow) {
                XSetForeground(mDisplay, mGc, kForeground);
                // Fills a 50 by 30 rectangle at (10, 10) in kForeground on each Expose of the
                // child.
                XFillRectangle(mDisplay, mWindow, mGc, 10, 10, 50, 30);
                observed().exposed++;
            }
        }
        XFlush(mDisplay);
    }

private:
    static constexpr unsigned long kBackground = 0x2060C0;

    // The XEmbed kind's attached(): no background, so what shows is what Expose drew; unmapped;
    // the property write's PropertyNotify read into the queue by the round trip before the
    // handler is registered, as a toolkit's synchronous calls do.
    tresult attachXEmbedClient(::Window parentWindow)
    {
        // Selection is made at creation through the attributes. Expose drives drawing,
        // PropertyChange catches the _XEMBED_INFO write, and StructureNotify is selected too. No
        // background pixel is set.
        XSetWindowAttributes attributes{};
        attributes.event_mask = ExposureMask | PropertyChangeMask | StructureNotifyMask;
        mWindow = XCreateWindow(mDisplay, parentWindow, 0, 0, unsigned(observed().viewWidth.load()),
                                unsigned(observed().viewHeight.load()), 0, CopyFromParent, InputOutput,
                                CopyFromParent, CWEventMask, &attributes);
        mGc = XCreateGC(mDisplay, mWindow, 0, nullptr);
        mXEmbed = XInternAtom(mDisplay, "_XEMBED", False);
        mXEmbedInfo = XInternAtom(mDisplay, "_XEMBED_INFO", False);
        // Two longs, written as version then flags, both zero. The window therefore does not ask
        // its embedder to map it.
        const long versionAndFlags[2] = {0, 0};
        XChangeProperty(mDisplay, mWindow, mXEmbedInfo, mXEmbedInfo, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(versionAndFlags), 2);
        XSync(mDisplay, False);
        observed().parentWindow = parentWindow;
        observed().childWindow = mWindow;
        void* loop = nullptr;
        // This kind registers only the event handler. No timer runs for it, so resize and menu
        // requests from the test are not acted on.
        if (mFrame != nullptr && mFrame->queryInterface(Linux::IRunLoop::iid, &loop) == kResultOk && loop != nullptr) {
            mRunLoop = static_cast<Linux::IRunLoop*>(loop);
            observed().gotRunLoop = 1;
            mEvents = new EventHandler(*this);
            mRunLoop->registerEventHandler(mEvents, ConnectionNumber(mDisplay));
        }
        observed().attachedCount++;
        return kResultOk;
    }

    void handleXEmbedClientEvent(const XEvent& event)
    {
        // Any XEMBED client message with opcode 0 in data.l[1] maps the window. It is counted only
        // when data.l[3] names the recorded parent and data.l[4] is zero.
        if (event.type == ClientMessage && event.xclient.window == mWindow && event.xclient.message_type == mXEmbed &&
            event.xclient.format == 32 && event.xclient.data.l[1] == 0) {
            if (::Window(event.xclient.data.l[3]) == ::Window(observed().parentWindow.load()) &&
                event.xclient.data.l[4] == 0)
                observed().xembedNotifies++;
            XMapWindow(mDisplay, mWindow);
        } else if (event.type == PropertyNotify && event.xproperty.window == mWindow &&
                   event.xproperty.atom == mXEmbedInfo && event.xproperty.state == PropertyNewValue) {
            observed().xembedInfoNotifies++;
            XMapWindow(mDisplay, mWindow);
        } else if (event.type == Expose && event.xexpose.window == mWindow && event.xexpose.count == 0) {
            XSetForeground(mDisplay, mGc, kXEmbedViewColour);
            XFillRectangle(mDisplay, mWindow, mGc, 0, 0, unsigned(observed().viewWidth.load()),
                           unsigned(observed().viewHeight.load()));
            observed().exposed++;
        }
    }
    static constexpr unsigned long kForeground = 0xF0C020;

    // The destructor is private, so a view is deleted only by releaseReference. It closes the
    // window in case the host released the view without calling removed().
    ~View()
    {
        closeWindow();
        if (mFrame != nullptr)
            mFrame->release();
        observed().viewsDestroyed++;
    }

    // Does nothing when not attached, so removed() and ~View can both call it. The GC goes before
    // the window, and the window before the connection that owns both.
    void closeWindow()
    {
        if (mDisplay == nullptr)
            return;
        XFreeGC(mDisplay, mGc);
        XDestroyWindow(mDisplay, mWindow);
        XCloseDisplay(mDisplay);
        mDisplay = nullptr;
        mWindow = 0;
    }

    // Answers kResultTrue for every key, so the host treats each key as handled by the view.
    tresult recordKey(bool down, char16 key, int16 keyCode, int16 modifiers)
    {
        observed().lastKeyDown = down ? 1 : 0;
        observed().lastKeyCharacter = key;
        observed().lastKeyCode = keyCode;
        observed().lastKeyModifiers = modifiers;
        observed().keyCount++;
        return kResultTrue;
    }

    void requestResize(IPlugFrame* frame, int32_t width, int32_t height)
    {
        ViewRect rect(0, 0, width, height);
        // The answer of resizeView is stored along with a count, so a test can tell a refusal from
        // a call that never happened.
        observed().lastResizeAnswer = frame->resizeView(this, &rect);
        observed().resizeAnswerCount++;
    }

    // Sets menuDone to -1 when the handler has no IComponentHandler3, to -2 when no menu is
    // created, and to 1 when the chosen action finished.
    void runContextMenu(int32_t mode)
    {
        IComponentHandler* handler = mHandler();
        void* asked = nullptr;
        if (handler == nullptr || handler->queryInterface(IComponentHandler3::iid, &asked) != kResultOk ||
            asked == nullptr) {
            observed().menuDone = -1;
            return;
        }
        auto* handler3 = static_cast<IComponentHandler3*>(asked);
        // The parameter id passed to createContextMenu, so the host can add its own items for that
        // parameter.
        ParamID id = kLatencyParameter;  // the gain parameter the engine lists
        IContextMenu* menu = handler3->createContextMenu(this, &id);
        handler3->release();
        if (menu == nullptr) {
            observed().menuDone = -2;
            return;
        }
        observed().menuItemCount = menu->getItemCount();
        IContextMenu::Item first{};
        IContextMenuTarget* firstTarget = nullptr;
        if (menu->getItem(0, first, &firstTarget) == kResultOk) {
            observed().menuFirstFlags = first.flags;
            // Copies at most 63 UTF-16 units, each narrowed to its low byte, and stops at the
            // item's terminator.
            for (int i = 0; i < 63 && first.name[i] != 0; ++i)
                observed().menuFirstName[i] = static_cast<char>(first.name[i]);
        }
        IContextMenu::Item own{};
        const char* label = "Plug-in Entry";
        // Widens the ASCII label one character at a time into the UTF-16 name of the item added
        // below.
        for (int i = 0; label[i] != 0; ++i)
            own.name[i] = static_cast<char16>(label[i]);
        own.tag = kPluginMenuTag;
        auto* target = new MenuTarget();
        menu->addItem(own, target);
        // Drops the creation reference. From here on the target lives only through whatever
        // reference the menu took in addItem.
        target->release();
        // Mode 1 runs the host's first item directly, mode 2 pops the menu up at (10, 20), and
        // mode 3 runs the last item, which is the one just added when the menu put it at the end.
        if (mode == 1 && firstTarget != nullptr) {
            firstTarget->executeMenuItem(first.tag);
        } else if (mode == 2) {
            menu->popup(10, 20);
        } else if (mode == 3) {
            IContextMenu::Item last{};
            IContextMenuTarget* lastTarget = nullptr;
            if (menu->getItem(menu->getItemCount() - 1, last, &lastTarget) == kResultOk && lastTarget != nullptr)
                lastTarget->executeMenuItem(last.tag);
        }
        menu->release();
        observed().menuDone = 1;
    }

    EditorKind mKind;
    std::function<IComponentHandler*()> mHandler;
    IPlugFrame* mFrame = nullptr;
    Linux::IRunLoop* mRunLoop = nullptr;
    TimerHandler* mTimer = nullptr;
    EventHandler* mEvents = nullptr;
    Display* mDisplay = nullptr;
    ::Window mWindow = 0;
    GC mGc = nullptr;
    Atom mXEmbed = 0;
    Atom mXEmbedInfo = 0;
};

void PLUGIN_API TimerHandler::onTimer()
{
    mView.onTimer();
}

void PLUGIN_API EventHandler::onFDIsSet(Linux::FileDescriptor)
{
    mView.onDisplayReadable();
}

}  // namespace

// NoEditor answers null. Every other kind gets a new view holding one reference for the caller.
IPlugView* createTestEditorView(EditorKind kind, std::function<IComponentHandler*()> handler)
{
    if (kind == EditorKind::NoEditor)
        return nullptr;
    return new View(kind, std::move(handler));
}

}  // namespace vst3_test_plugin
