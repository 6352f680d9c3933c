/*
 * Creates plug-in windows and implements the event rules that every backend shares. create picks
 * the platform window when the host has a display connection, and the headless window otherwise.
 * Backends report events by handle. Each static handler resolves the handle with findInstance and
 * then calls the instance, so a handler that closes the window leaves no dangling window object
 * behind. reportClientRectChange turns one geometry change into a move report followed by a size
 * report.
 */
#include "host/PluginWindow.h"

#include "base/core/SmartPtr.h"
#include "base/core/System.h"
#include "host/DisplayConnection.h"
#include "host/HeadlessPluginWindow.h"
#include "host/PluginHost.h"
#include "plugin/PluginInstance.h"

using base::core::SmartPtr;

PluginWindow::PluginWindow(PluginInstance& instance, int64_t ownerWindow, int32_t x, int32_t y,
                           int32_t width, int32_t height)
    : mInstance(instance), mOwnerWindow(ownerWindow), mWidth(width), mHeight(height), mX(x), mY(y)
{
}

std::unique_ptr<PluginWindow> PluginWindow::create(PluginInstance& instance, int64_t ownerWindow,
                                                   int32_t x, int32_t y, int32_t width,
                                                   int32_t height)
{
    PluginHost* host = instance.getHost();
    // A missing host takes the headless path as well.
    if (host != nullptr && host->getDisplayConnection() != nullptr)
        return createPlatformWindow(instance, ownerWindow, x, y, width, height);
    // The headless screen's refuseWindows flag makes creation fail the way a refusing window
    // system would: the error is logged and null is returned.
    if (HeadlessPluginWindow::getScreen().refuseWindows) {
        instance.logError(base::core::String("Could not create the plug-in window: refused"));
        return nullptr;
    }
    return std::make_unique<HeadlessPluginWindow>(instance, ownerWindow, x, y, width, height);
}

PluginInstance* PluginWindow::findInstance(int64_t handle)
{
    PluginHost* host = PluginHost::getCurrent();
    // A zero handle can never match, because isWindow rejects 0, so the search is skipped.
    if (host == nullptr || handle == 0)
        return nullptr;
    // Walks a snapshot of the current host's instances; the first instance whose window has this
    // handle is returned.
    for (const SmartPtr<PluginInstance>& instance : host->getPluginInstances().snapshot()) {
        PluginWindow* window = instance->getWindow();
        if (window != nullptr && window->isWindow(handle))
            return instance.get();
    }
    return nullptr;
}

void PluginWindow::onMoved(int64_t handle, int32_t x, int32_t y)
{
    if (PluginInstance* instance = findInstance(handle))
        instance->windowMoved(x, y);
}

void PluginWindow::onSized(int64_t handle, int32_t clientX, int32_t clientY, int32_t width,
                           int32_t height)
{
    PluginInstance* instance = findInstance(handle);
    // If the editor cannot be resized, neither the origin nor the size is reported.
    if (instance == nullptr || !instance->canResizeGui())
        return;
    // Hold the instance: the editor's answer to the size may close the window.
    SmartPtr<PluginInstance> hold(instance);
    // The origin is reported before the size, in the same order the window system uses.
    instance->windowMoved(clientX, clientY);
    instance->windowSized(width, height);
}

bool PluginWindow::onSizing(int64_t handle, int32_t& width, int32_t& height)
{
    PluginInstance* instance = findInstance(handle);
    if (instance == nullptr || !instance->canResizeGui())
        return false;
    // The adjustment works on copies, so the caller's proposal only changes when adjustGuiSize
    // accepts a size.
    int32_t adjustedWidth = width;
    int32_t adjustedHeight = height;
    if (!instance->adjustGuiSize(adjustedWidth, adjustedHeight))
        return false;
    width = adjustedWidth;
    height = adjustedHeight;
    return true;
}

void PluginWindow::onActivated(int64_t handle, bool byClick)
{
    PluginInstance* instance = findInstance(handle);
    if (instance == nullptr)
        return;
    // A click activation is only reported to the instance; focus is not handed back to the owner.
    if (byClick) {
        instance->windowRaisedByUser();
        return;
    }
    PluginWindow* window = instance->getWindow();
    const int64_t shown = window->getLastShowTime();
    // A show time of 0 always hands focus back. Otherwise only activations within 500 ms of the
    // show do: shown at 10000 ms and activated at 10300 gives 300 and focus is handed back;
    // activated at 10600 gives 600, which is over the limit, so the activation is kept.
    if (shown != 0 && base::core::System::getTimeMillis() - shown > kActivationGraceMillis)
        return;
    // Posted, as the designed private message was: the system finishes its activation first.
    instance->getHost()->asyncExecFunction([handle] {
        // The handle is looked up again when the posted function runs, since the window may have
        // closed in the meantime; a closed window's handle finds nothing.
        if (PluginInstance* owner = findInstance(handle))
            owner->getWindow()->returnActivationToOwner();
    });
}

void PluginWindow::onCloseRequested(int64_t handle)
{
    if (PluginInstance* instance = findInstance(handle)) {
        // The reference keeps the instance alive through closeWindow, which deletes the window.
        SmartPtr<PluginInstance> hold(instance);
        instance->closeWindow();
    }
}

void PluginWindow::onIdleTimer(int64_t handle)
{
    PluginInstance* instance = findInstance(handle);
    if (instance != nullptr && instance->wantsIdleTimer())
        instance->onEditorIdle();
}

KeyPassThrough::Outcome PluginWindow::onKeyMessage(int64_t handle,
                                                   const KeyPassThrough::KeyMessage& message,
                                                   const KeyPassThrough::Modifiers& modifiers,
                                                   bool capsLockOn)
{
    PluginInstance* instance = findInstance(handle);
    PluginHost* host = PluginHost::getCurrent();
    // Without a current host, the key goes to normal dispatch.
    if (host == nullptr)
        return KeyPassThrough::Outcome::Dispatch;
    // forwardTo stays 0 when the handle names no editor window.
    int64_t forwardTo = 0;
    if (instance != nullptr) {
        SmartPtr<PluginInstance> hold(instance);
        // Every key in an editor window, forwarded or not, carries the caps-lock state.
        instance->setCapsLockState(capsLockOn);
        if (PluginWindow* window = instance->getWindow())
            forwardTo = window->getOwnerWindow();
    }
    return host->getKeyPassThrough().handleKeyMessage(message, forwardTo, modifiers,
                                                      host->isComputerKeyboardNoteInputEnabled());
}

bool PluginWindow::onWindowKey(int64_t handle, bool isKeyDown, int32_t scanCode,
                               int32_t character, int32_t virtualKey, int32_t modifiers)
{
    PluginInstance* instance = findInstance(handle);
    if (instance == nullptr)
        return false;
    SmartPtr<PluginInstance> hold(instance);
    const bool handled = isKeyDown ? instance->onGuiKeyDown(character, virtualKey, modifiers)
                                   : instance->onGuiKeyUp(character, virtualKey, modifiers);
    // The editor's handler may have closed the window: the owner is asked for anew.
    PluginWindow* window = instance->getWindow();
    // Only a key the editor declined, in the same window that still exists, is forwarded to the
    // owner. A handled key, a closed window or a changed handle all give false.
    if (handled || window == nullptr || !window->isWindow(handle))
        return false;
    return instance->getHost()->getKeyPassThrough().forwardKeyMessage(window->getOwnerWindow(),
                                                                     isKeyDown, scanCode);
}

void PluginWindow::reportClientRectChange(int64_t handle, const WindowRect& before,
                                          const WindowRect& after)
{
    // Example: a rectangle going from (0,0) 100x50 to (10,0) 100x80 counts as both moved and
    // sized, which gives onMoved(10,0) followed by onSized(10,0,100,80).
    const bool moved = after.left != before.left || after.top != before.top;
    const bool sized = after.width() != before.width() || after.height() != before.height();
    if (moved)
        onMoved(handle, after.left, after.top);
    // The size report comes last because it may close the window.
    if (sized)
        onSized(handle, after.left, after.top, int32_t(after.width()), int32_t(after.height()));
}
