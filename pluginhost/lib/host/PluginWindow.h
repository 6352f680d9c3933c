#pragma once

// PluginWindow: the host-side window around an embedded plug-in editor. The engine asks for it
// with OpenGUIRequest; PluginInstance::openWindow creates it owned by the engine's window, the
// format attaches the editor to getHandle(), and from then on the window reports what the user
// does with it (moves, sizes, raising, closing) back to its instance, which turns that into
// notifications.
//
// Backends: X11 (host/platform/posix/X11PluginWindow.cpp) when the host has a display
// connection, HeadlessPluginWindow otherwise. Both apply their own geometry changes at once and
// report them as the window system would (a move reports the new client origin, a size the new
// client size), so the instance sees the same order of events on every backend.
//
// The event rules (the designed window procedure) are the static on* functions below: a backend
// calls them with its handle, and each finds the instance whose window has that handle in the
// current host's registry. A handler may thus destroy the window (closing does) without a
// dangling object: nothing of the window is touched after the instance was called.
//
// Ownership: owned by its PluginInstance (at most one), deleted through the virtual destructor;
// the window holds a plain pointer to the instance, which outlives it.
// Threads: main thread only.

#include <cstdint>
#include <memory>

#include "base/core/String.h"
#include "host/KeyPassThrough.h"
#include "host/WindowGeometry.h"

class PluginInstance;

class PluginWindow
{
public:
    // The window for instance, invisible, with a client area of width x height at (x, y) (an x
    // of 0 asks for the default place inside the owner); null when the window system refuses
    // (the reason is logged under the instance's category).
    static std::unique_ptr<PluginWindow> create(PluginInstance& instance, int64_t ownerWindow,
                                                int32_t x, int32_t y, int32_t width,
                                                int32_t height);

    virtual ~PluginWindow() = default;
    PluginWindow(const PluginWindow&) = delete;
    PluginWindow& operator=(const PluginWindow&) = delete;

    // Hides the window; lastShowTime becomes 0.
    virtual void hide() = 0;
    // Shows the window without activating it; lastShowTime becomes now (system milliseconds).
    virtual void show() = 0;
    virtual void setTitle(const base::core::String& title) = 0;
    // A window that is not resizable has a fixed client size.
    virtual void setResizable(bool resizable) = 0;
    // Places the window so that its client area's top-left lies at (x, y), kept on the work area.
    virtual void move(int32_t x, int32_t y) = 0;
    // Linux windows are not scaled by the system: 1.0.
    virtual float getContentScale() { return 1.0f; }
    virtual bool canHostEditor() = 0;
    // True when getHandle() names a window of the display server (X11); false for the headless
    // window, whose handle a plug-in's own window code must never be given.
    virtual bool isNativeWindow() const = 0;
    // Top-left of the whole window (frame included); 0, 0 when the system cannot tell.
    virtual void getScreenPosition(int32_t& x, int32_t& y) = 0;
    // Top-left of the client area, where the editor's pixels start; 0, 0 when unknown.
    virtual void getClientScreenPosition(int32_t& x, int32_t& y) = 0;
    // Resizes the window so that its client area has this size, kept on the work area.
    virtual void setClientSize(int32_t width, int32_t height) = 0;
    // The format has attached the editor to getHandle(). The X11 window then acts as an XEmbed
    // embedder for the windows the editor put inside it (windows that come later are embedded
    // as they appear); nothing on the headless window.
    virtual void editorAttached() {}

    bool isWindow(int64_t handle) const { return handle != 0 && handle == mHandle; }
    // The native window (X11: the Window id); the editor is attached to it.
    int64_t getHandle() const { return mHandle; }
    int64_t getOwnerWindow() const { return mOwnerWindow; }
    // The client size the window was created with or last sized to on the plug-in's behalf.
    int32_t getWidth() const { return mWidth; }
    int32_t getHeight() const { return mHeight; }
    void setSize(int32_t width, int32_t height)
    {
        mWidth = width;
        mHeight = height;
    }
    // The position the window was created at.
    int32_t getX() const { return mX; }
    int32_t getY() const { return mY; }
    int64_t getLastShowTime() const { return mLastShowTime; }

    // ---- Event rules, called by the backends with their handle (main thread) ----

    // The client area moved to (x, y).
    static void onMoved(int64_t handle, int32_t x, int32_t y);
    // The client area was resized (its origin may have moved too). Nothing unless the editor
    // can be resized.
    static void onSized(int64_t handle, int32_t clientX, int32_t clientY, int32_t width,
                        int32_t height);
    // The user proposes a client size by dragging the frame: false refuses it; true with the
    // size the editor accepts (adjusted in place).
    static bool onSizing(int64_t handle, int32_t& width, int32_t& height);
    // The window was activated: by a click (raised by the user, reported), or by the system
    // right after it was shown (the activation goes back to the owner, posted).
    static void onActivated(int64_t handle, bool byClick);
    // The user closes the window: the instance closes its editor (which deletes the window).
    static void onCloseRequested(int64_t handle);
    // The editor's 16 ms idle timer.
    static void onIdleTimer(int64_t handle);
    // A key message aimed at the window or at an editor's window inside it, before anyone
    // handles it (the host loop's key step): the caps-lock state is reported through the
    // instance, then the host's key pass-through decides, with the owner window as the place
    // to forward to. Dispatch when the handle names no editor window.
    static KeyPassThrough::Outcome onKeyMessage(int64_t handle,
                                                const KeyPassThrough::KeyMessage& message,
                                                const KeyPassThrough::Modifiers& modifiers,
                                                bool capsLockOn);
    // A key message of the window itself that the pass-through left to it: the editor's key
    // handler gets it first (character: 0 when the key types none; modifiers: shift 1, control
    // 2, left alt 8). True when the editor declined it and it must be posted to the owner
    // window (the held-key set already counts it); the handler may close the window.
    static bool onWindowKey(int64_t handle, bool isKeyDown, int32_t scanCode, int32_t character,
                            int32_t virtualKey, int32_t modifiers);
    // The modifier bits of the editors' key handlers.
    static constexpr int32_t kKeyModifierShift = 1;
    static constexpr int32_t kKeyModifierControl = 2;
    static constexpr int32_t kKeyModifierLeftAlt = 8;
    // The instance whose window has this handle, or null.
    static PluginInstance* findInstance(int64_t handle);

    // How long after a show a system activation is handed back to the owner.
    static constexpr int64_t kActivationGraceMillis = 500;
    // The idle timer's period.
    static constexpr int32_t kIdleTimerMillis = 16;

protected:
    PluginWindow(PluginInstance& instance, int64_t ownerWindow, int32_t x, int32_t y,
                 int32_t width, int32_t height);

    // Gives the input focus back to the owner window (a system activation right after show).
    virtual void returnActivationToOwner() {}
    void setHandle(int64_t handle) { mHandle = handle; }
    void setPosition(int32_t x, int32_t y)
    {
        mX = x;
        mY = y;
    }
    void setLastShowTime(int64_t millis) { mLastShowTime = millis; }
    // Reports a change of the client rectangle in the window system's order: the move, then the
    // size (whose report repeats the origin). The size report may close the window, so the
    // caller touches nothing of the window afterwards.
    static void reportClientRectChange(int64_t handle, const WindowRect& before,
                                       const WindowRect& after);
    PluginInstance& instance() const { return mInstance; }

private:
    // The platform's window; null when there is none or the system refused.
    static std::unique_ptr<PluginWindow> createPlatformWindow(PluginInstance& instance,
                                                              int64_t ownerWindow, int32_t x,
                                                              int32_t y, int32_t width,
                                                              int32_t height);

    PluginInstance& mInstance;
    const int64_t mOwnerWindow;
    int64_t mHandle = 0;
    int32_t mWidth;
    int32_t mHeight;
    int32_t mX;
    int32_t mY;
    int64_t mLastShowTime = 0;
};
