// The editor window operations of PluginInstance: opening the host window around an embedded
// editor, showing and hiding it for the engine and the plug-in, and turning the window's events
// into notifications. Main thread only.
//
// Linux has no DPI library: positions and display rectangles need no conversion between the
// engine and the host (the identity), so the engine's coordinates are used as they come. The
// engine's scaling factor still reaches the editor when the host was started DPI aware.

#include "base/core/SmartPtr.h"
#include "base/core/StringBuilder.h"
#include "host/PluginHost.h"
#include "host/PluginWindow.h"
#include "plugin/PluginInstance.h"
#include "protocol/WindowAndInstanceNotifications.h"

using base::core::SmartPtr;
using base::core::String;
using base::core::StringBuilder;

namespace {

constexpr int32_t kDefaultWidth = 400;
constexpr int32_t kDefaultHeight = 300;
constexpr int32_t kMinWindowSize = 10;
constexpr int32_t kMaxWindowSize = 16000;
constexpr char kNoInitialSize[] = "Could not get initial size of plugin before opening window";

bool isUsableSize(int32_t width, int32_t height)
{
    return width >= kMinWindowSize && width <= kMaxWindowSize && height >= kMinWindowSize &&
           height <= kMaxWindowSize;
}

}  // namespace

void PluginInstance::PluginWindowDeleter::operator()(PluginWindow* window) const
{
    delete window;
}

void PluginInstance::deleteWindow()
{
    // Reset first: the window's destructor may let the window system call back, and nothing
    // must find the half-destroyed window then.
    std::unique_ptr<PluginWindow, PluginWindowDeleter> gone = std::move(window);
    editorWindowExists = false;
}

bool PluginInstance::canOpenEmbeddedX11Editor(bool floating, const char* formatName)
{
    if (floating)
        return false;
    if (host == nullptr || host->getDisplayConnection() == nullptr) {
        StringBuilder text;
        text << formatName << ": the editor needs an X11 display; none is open";
        logError(text.toString());
        return false;
    }
    return true;
}

void PluginInstance::openWindow(int64_t ownerWindow, const String& title, bool isPositionKnown,
                                int32_t x, int32_t y, bool isSizeKnown, int32_t width,
                                int32_t height, double displayScalingFactor, int32_t displayX,
                                int32_t displayY, int32_t displayWidth, int32_t displayHeight)
{
    const double scale = host != nullptr && host->isDpiAware() ? displayScalingFactor : 1.0;
    if (window || floatingGuiOpen)
        return;
    if (!canOpenEditor(false) || !createGui())
        return;
    // The plug-in may close its editor from inside any call below (through its host callbacks):
    // each step checks that the window is still there.
    SmartPtr<PluginInstance> hold(this);
    auto giveUp = [this] {
        if (window)
            destroyGui();
        deleteWindow();
        hostShowingWindow = false;
    };

    const bool resizable = canResizeGui();
    hostShowingWindow = true;
    int32_t w = kDefaultWidth;
    int32_t h = kDefaultHeight;
    setGuiScale(scale);

    bool settled = false;
    // A requested size outside the window limits is taken as not given.
    if (isSizeKnown && resizable && isUsableSize(width, height)) {
        w = width;
        h = height;
        int32_t adjustedWidth = w;
        int32_t adjustedHeight = h;
        if (adjustGuiSize(adjustedWidth, adjustedHeight) &&
            isUsableSize(adjustedWidth, adjustedHeight)) {
            w = adjustedWidth;
            h = adjustedHeight;
            settled = true;
        }
    }
    if (!settled) {
        int32_t pluginWidth = 0;
        int32_t pluginHeight = 0;
        if (getPluginSize(pluginWidth, pluginHeight) && isUsableSize(pluginWidth, pluginHeight)) {
            w = pluginWidth;
            h = pluginHeight;
            settled = true;
        } else {
            logError(String(kNoInitialSize));
        }
    }

    int32_t windowX = x;
    int32_t windowY = y;
    if (!isPositionKnown) {
        windowX = centreOnDisplay(displayX, displayWidth, w);
        windowY = centreOnDisplay(displayY, displayHeight, h);
    }
    // The window system may refuse the window: the open stops here and leaves no editor behind
    // (attaching the editor to a window that does not exist would hand the plug-in a null
    // parent).
    window = decltype(window)(PluginWindow::create(*this, ownerWindow, windowX, windowY, w, h).release());
    if (!window) {
        logError(String("Could not create the editor window"));
        destroyGui();
        hostShowingWindow = false;
        return;
    }
    editorWindowExists = true;

    setGuiScale(window->getContentScale());
    if (!window || !attachGuiToWindow() || !window || !window->canHostEditor()) {
        giveUp();
        return;
    }
    // Toolkits that embed as XEmbed clients wait for their embedder before they show anything.
    window->editorAttached();

    hostShowingWindow = true;
    bool resized = false;
    if (resizable && settled)
        resized = resizePlugin(window->getWidth(), window->getHeight());
    if (!window) {
        giveUp();
        return;
    }
    if (!(resizable && settled && resized)) {
        int32_t pluginWidth = 0;
        int32_t pluginHeight = 0;
        if (!getPluginSize(pluginWidth, pluginHeight) || !isUsableSize(pluginWidth, pluginHeight) ||
            !window) {
            logError(String(kNoInitialSize));
            giveUp();
            return;
        }
        resizeWindowForPlugin(pluginWidth, pluginHeight);
        resizePlugin(pluginWidth, pluginHeight);
        if (!window) {
            giveUp();
            return;
        }
        if (!isPositionKnown)
            window->move(centreOnDisplay(displayX, displayWidth, pluginWidth),
                         centreOnDisplay(displayY, displayHeight, pluginHeight));
    }

    window->setTitle(title);
    window->show();
    showGui();
    hostShowingWindow = false;
    windowHidden = false;
}

void PluginInstance::openFloatingGui(int64_t ownerWindow, const String& title)
{
    if (!canOpenEditor(true) || !createFloatingGui(ownerWindow))
        return;
    floatingGuiOpen = true;
    suggestGuiTitle(title);
    showGui();
    windowHidden = false;
}

void PluginInstance::resizeWindowForPlugin(int32_t width, int32_t height)
{
    if (!window)
        return;
    const bool wasResizing = pluginResizingWindow;
    pluginResizingWindow = true;
    window->setSize(width, height);
    window->setClientSize(width, height);
    pluginResizingWindow = wasResizing;
}

void PluginInstance::windowMoved(int32_t x, int32_t y)
{
    if (hostShowingWindow || windowHidden)
        return;
    sendNotification(SmartPtr<PluginHostNotification>(new PluginWindowMovedNotification(x, y)));
}

void PluginInstance::windowSized(int32_t width, int32_t height)
{
    if (!isUsableSize(width, height) || hostShowingWindow)
        return;
    const bool byUser = !pluginResizingWindow;
    if (byUser)
        onWindowResized(width, height);
    if (canResizeGui())
        sendNotification(SmartPtr<PluginHostNotification>(
            new PluginWindowSizedNotification(width, height, byUser)));
}

void PluginInstance::windowRaisedByUser()
{
    sendNotification(SmartPtr<PluginHostNotification>(new PluginWindowRaisedByUserNotification));
}

void PluginInstance::showWindow()
{
    if (!window || !windowHidden)
        return;
    hostShowingWindow = true;
    window->show();
    hostShowingWindow = false;
    windowHidden = false;
    showGui();
}

void PluginInstance::showGuiOnPluginRequest()
{
    showWindow();
}

void PluginInstance::hideWindow()
{
    if (!window || windowHidden)
        return;
    windowHidden = true;
    window->hide();
    hideGui();
}

void PluginInstance::setWindowTitle(const String& title)
{
    if (window)
        window->setTitle(title);
}

bool PluginInstance::getGuiResizeHints(bool&, int32_t&, int32_t&)
{
    return false;
}
