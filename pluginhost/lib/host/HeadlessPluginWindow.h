#pragma once

// HeadlessPluginWindow: the editor window of a host without a display. It keeps the window's
// geometry, visibility and title in memory on a screen described by HeadlessPluginWindow::Screen
// (one 1920 x 1080 monitor without a frame unless a test sets another), and applies every rule
// of the real backends: placement on the nearest work area, the frame, the fixed size of a
// window that is not resizable, and the same reports of its own moves and sizes.
//
// The user* operations stand for what a user or the system does to the window and go through
// the same event rules as the X11 window's events (PluginWindow::on*), so they serve the geometry
// and event tests. An editor cannot draw into it: canHostEditor is true (the format's attach
// decides), but the handle names no real window.
//
// Threads: main thread only (the screen too).

#include <map>
#include <vector>

#include "host/PluginWindow.h"

class HeadlessPluginWindow final : public PluginWindow
{
public:
    struct Screen {
        // The work area of each monitor.
        std::vector<WindowRect> workAreas{WindowRect{0, 0, 1920, 1080}};
        FrameExtents frame;
        // Window rectangles of owner windows (the engine's windows), by handle.
        std::map<int64_t, WindowRect> ownerWindows;
        // The window system refuses new windows (out of resources).
        bool refuseWindows = false;
    };
    // Replaces the screen for windows made from now on and for placements of existing ones.
    static void setScreen(const Screen& screen);
    static const Screen& getScreen();

    HeadlessPluginWindow(PluginInstance& instance, int64_t ownerWindow, int32_t x, int32_t y,
                         int32_t width, int32_t height);
    ~HeadlessPluginWindow() override = default;

    void hide() override;
    void show() override;
    void setTitle(const base::core::String& title) override { mTitle = title; }
    void setResizable(bool resizable) override { mResizable = resizable; }
    void move(int32_t x, int32_t y) override;
    bool canHostEditor() override { return true; }
    bool isNativeWindow() const override { return false; }
    void getScreenPosition(int32_t& x, int32_t& y) override;
    void getClientScreenPosition(int32_t& x, int32_t& y) override;
    void setClientSize(int32_t width, int32_t height) override;

    // ---- What a user or the system does (tests) ----
    // Drags the window by (dx, dy) from where it is; the window is kept on the screen.
    void userDrag(int32_t dx, int32_t dy);
    // Drags the frame to a client size; the editor may adjust or refuse it.
    void userResize(int32_t width, int32_t height);
    void userClick() { onActivated(getHandle(), true); }
    void systemActivate() { onActivated(getHandle(), false); }
    // May delete this window.
    void userClose() { onCloseRequested(getHandle()); }
    void idleTimerFired() { onIdleTimer(getHandle()); }
    // A key typed into the window itself (not into an editor's window inside it), with the
    // modifiers held and the caps-lock state; may delete this window. What the key rules post
    // to owner windows is kept, process-wide, until taken.
    void userKey(const KeyPassThrough::KeyMessage& message,
                 const KeyPassThrough::Modifiers& modifiers, int32_t character, bool capsLockOn);
    struct PostedKey {
        int64_t window;
        bool isKeyDown;
        int32_t virtualKey;
        bool operator==(const PostedKey&) const = default;
    };
    static std::vector<PostedKey> takePostedKeys();

    bool isVisible() const { return mVisible; }
    bool isResizable() const { return mResizable; }
    const base::core::String& getTitle() const { return mTitle; }
    const WindowRect& getClientRect() const { return mClient; }
    WindowRect getWindowRect() const;
    // Whether the activation was handed back to the owner since the window was made.
    bool hasReturnedActivationToOwner() const { return mReturnedActivation; }

protected:
    void returnActivationToOwner() override { mReturnedActivation = true; }

private:
    WindowRect workAreaFor(const WindowRect& rect) const;
    // Takes a new client rectangle and reports the move and size as the window system would.
    void applyClientRect(const WindowRect& client);

    WindowRect mClient;
    bool mVisible = false;
    bool mResizable = false;
    bool mReturnedActivation = false;
    base::core::String mTitle;
};
