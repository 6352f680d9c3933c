/*
 * Keeps headless editor windows in memory on one process-wide screen that setScreen replaces and
 * every placement reads. Each placement grows the client rectangle by the screen's frame extents,
 * fits that frame to the nearest work area, and puts the client back inside the fitted frame.
 * Moves and resizes after construction go through applyClientRect, so each one is reported as the
 * window system would report it. Key presses that the pass-through rules forward to owner windows
 * pile up in a process-wide list until takePostedKeys empties it.
 */
#include "host/HeadlessPluginWindow.h"

#include "base/core/System.h"
#include "plugin/PluginInstance.h"

namespace {

// Handles count up from this value, one per window, and are never reused within the process.
int64_t gNextHandle = 0x40000001;

std::vector<HeadlessPluginWindow::PostedKey>& postedKeys()
{
    static std::vector<HeadlessPluginWindow::PostedKey> keys;
    return keys;
}

HeadlessPluginWindow::Screen& screen()
{
    static HeadlessPluginWindow::Screen theScreen;
    return theScreen;
}

}  // namespace

void HeadlessPluginWindow::setScreen(const Screen& newScreen)
{
    screen() = newScreen;
    // An empty list would leave nearestWorkArea with no area to choose from, so the default
    // monitor is put back.
    if (screen().workAreas.empty())
        screen().workAreas.push_back(WindowRect{0, 0, 1920, 1080});
}

const HeadlessPluginWindow::Screen& HeadlessPluginWindow::getScreen()
{
    return screen();
}

HeadlessPluginWindow::HeadlessPluginWindow(PluginInstance& instance, int64_t ownerWindow,
                                           int32_t x, int32_t y, int32_t width, int32_t height)
    : PluginWindow(instance, ownerWindow, x, y, width, height)
{
    // The handle is set first because the placement code further down may need it.
    setHandle(gNextHandle++);
    mResizable = instance.canResizeGui();
    // An x of 0 asks for the default place inside the owner (a y of 0 is a real position).
    if (x == 0 && width > 0 && height > 0) {
        auto owner = screen().ownerWindows.find(ownerWindow);
        if (owner != screen().ownerWindows.end())
            defaultPositionInOwner(owner->second, width, height, x, y);
    }
    // The frame, not the client, is what must fit the work area; for example, a fitted frame at
    // (0, 0) with extents of left 4 and top 24 puts the client at (4, 24).
    WindowRect frame = screen().frame.grow(WindowRect::fromPositionAndSize(x, y, width, height));
    fitRectToWorkArea(frame, workAreaFor(frame));
    const FrameExtents& extents = screen().frame;
    mClient = WindowRect::fromPositionAndSize(int64_t(frame.left) + extents.left,
                                              int64_t(frame.top) + extents.top, width, height);
    // Construction sets the position directly and does not report a move, unlike move and
    // setClientSize.
    setPosition(mClient.left, mClient.top);
}

WindowRect HeadlessPluginWindow::workAreaFor(const WindowRect& rect) const
{
    const auto& areas = screen().workAreas;
    return nearestWorkArea(rect, areas.data(), int32_t(areas.size()));
}

WindowRect HeadlessPluginWindow::getWindowRect() const
{
    return screen().frame.grow(mClient);
}

void HeadlessPluginWindow::hide()
{
    mVisible = false;
    // A time of 0 marks the window as not shown since it was hidden.
    setLastShowTime(0);
}

void HeadlessPluginWindow::show()
{
    setLastShowTime(base::core::System::getTimeMillis());
    mVisible = true;
}

void HeadlessPluginWindow::getScreenPosition(int32_t& x, int32_t& y)
{
    const WindowRect frame = getWindowRect();
    x = frame.left;
    y = frame.top;
}

void HeadlessPluginWindow::getClientScreenPosition(int32_t& x, int32_t& y)
{
    x = mClient.left;
    y = mClient.top;
}

void HeadlessPluginWindow::move(int32_t x, int32_t y)
{
    WindowRect frame =
        screen().frame.grow(WindowRect::fromPositionAndSize(x, y, mClient.width(), mClient.height()));
    fitRectToWorkArea(frame, workAreaFor(frame));
    const FrameExtents& extents = screen().frame;
    applyClientRect(WindowRect::fromPositionAndSize(int64_t(frame.left) + extents.left,
                                                    int64_t(frame.top) + extents.top,
                                                    mClient.width(), mClient.height()));
}

void HeadlessPluginWindow::setClientSize(int32_t width, int32_t height)
{
    // The size changes while the current client top-left is kept, so the fit may still shift the
    // window to stay on its work area.
    WindowRect frame = screen().frame.grow(
        WindowRect::fromPositionAndSize(mClient.left, mClient.top, width, height));
    fitRectToWorkArea(frame, workAreaFor(frame));
    const FrameExtents& extents = screen().frame;
    applyClientRect(WindowRect::fromPositionAndSize(int64_t(frame.left) + extents.left,
                                                    int64_t(frame.top) + extents.top, width,
                                                    height));
}

void HeadlessPluginWindow::applyClientRect(const WindowRect& client)
{
    const WindowRect old = mClient;
    mClient = client;
    reportClientRectChange(getHandle(), old, client);
}

void HeadlessPluginWindow::userDrag(int32_t dx, int32_t dy)
{
    WindowRect frame = getWindowRect();
    frame = WindowRect::fromPositionAndSize(int64_t(frame.left) + dx, int64_t(frame.top) + dy,
                                            frame.width(), frame.height());
    // A drag uses keepWindowOnScreen instead of the fit that move and setClientSize use.
    keepWindowOnScreen(frame, workAreaFor(frame));
    const FrameExtents& extents = screen().frame;
    applyClientRect(WindowRect::fromPositionAndSize(int64_t(frame.left) + extents.left,
                                                    int64_t(frame.top) + extents.top,
                                                    mClient.width(), mClient.height()));
}

void HeadlessPluginWindow::userKey(const KeyPassThrough::KeyMessage& message,
                                   const KeyPassThrough::Modifiers& modifiers, int32_t character,
                                   bool capsLockOn)
{
    // The handlers may delete this window: what is needed afterwards is copied first.
    const int64_t handle = getHandle();
    const PostedKey posted{getOwnerWindow(), message.isKeyDown, message.virtualKey};
    // Forward posts the key to the owner without the editor seeing it, Drop discards it, and only
    // Dispatch goes on to onWindowKey.
    switch (onKeyMessage(handle, message, modifiers, capsLockOn)) {
    case KeyPassThrough::Outcome::Forward:
        postedKeys().push_back(posted);
        return;
    case KeyPassThrough::Outcome::Drop:
        return;
    case KeyPassThrough::Outcome::Dispatch:
        break;
    }
    // Shift and Control count on either side, but Alt counts only on the left.
    const int32_t bits = (modifiers.leftShift || modifiers.rightShift ? kKeyModifierShift : 0) |
                         (modifiers.leftControl || modifiers.rightControl ? kKeyModifierControl : 0) |
                         (modifiers.leftAlt ? kKeyModifierLeftAlt : 0);
    if (onWindowKey(handle, message.isKeyDown, message.scanCode, character, message.virtualKey,
                    bits))
        postedKeys().push_back(posted);
}

std::vector<HeadlessPluginWindow::PostedKey> HeadlessPluginWindow::takePostedKeys()
{
    std::vector<PostedKey> taken;
    // Swapping empties the shared list, so each posted key is returned once.
    taken.swap(postedKeys());
    return taken;
}

void HeadlessPluginWindow::userResize(int32_t width, int32_t height)
{
    // A window that is not resizable has no frame to drag.
    if (!mResizable)
        return;
    // The new rectangle is applied only when onSizing accepts the size; the window keeps its
    // top-left corner.
    if (!onSizing(getHandle(), width, height))
        return;
    applyClientRect(WindowRect::fromPositionAndSize(mClient.left, mClient.top, width, height));
}
