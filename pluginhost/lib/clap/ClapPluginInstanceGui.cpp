// The editor of a CLAP plug-in: the PluginInstance editor operations over the plug-in's
// "clap.gui" with the window API "x11", and the host's "clap.gui" callbacks through which the
// plug-in asks to resize, show or hide its editor or says that it closed.
//
// Callbacks may come on any thread; what they change is changed on the main thread, at once
// when they are called there, else through posted work that holds the instance. After each call
// into the editor the plug-in's registered non-blocking sockets are served once (serveFdsSoon):
// a toolkit may have read events into its own queue during the call.

#include <algorithm>
#include <cmath>
#include <cstring>

#include "base/core/SmartPtr.h"
#include "clap/ClapCallBoundary.h"
#include "clap/ClapPluginInstance.h"
#include "host/DisplayConnection.h"
#include "host/PluginHost.h"
#include "host/PluginWindow.h"

using base::core::SmartPtr;
using base::core::String;

namespace {

// Bounds, in pixels, of the editor sizes this file accepts. getPluginSize refuses a plug-in size
// outside them, and guiRequestResizeOnMainThread clamps a request into them: for example, a
// request of 5 x 20000 becomes 10 x 16000.
constexpr uint32_t kMinEditorSize = 10;
constexpr uint32_t kMaxEditorSize = 16000;

// The host's clap_host_gui record, handed out by guiHostExtension. Its entries are the static
// callbacks further down, in the order the struct declares them: resize hints changed, request
// resize, request show, request hide and closed.
const clap_host_gui kHostGui = {
    &ClapPluginInstance::clapGuiResizeHintsChanged, &ClapPluginInstance::clapGuiRequestResize,
    &ClapPluginInstance::clapGuiRequestShow,        &ClapPluginInstance::clapGuiRequestHide,
    &ClapPluginInstance::clapGuiClosed,
};

// Zero-initialised first, so any member not set here is zero. The host's window handle is then
// narrowed to the unsigned long that X11 window ids use.
clap_window x11Window(int64_t handle)
{
    clap_window window{};
    window.api = CLAP_WINDOW_API_X11;
    window.x11 = static_cast<unsigned long>(handle);
    return window;
}

}  // namespace

const void* ClapPluginInstance::guiHostExtension(const char* id)
{
    // Only the exact "clap.gui" id gets the record; a null or different id gets null. The record
    // is static, so every instance hands out the same pointer.
    return id != nullptr && std::strcmp(id, CLAP_EXT_GUI) == 0 ? &kHostGui : nullptr;
}

// ---- Editor operations (main thread) -----------------------------------------------------------

bool ClapPluginInstance::isGuiUsable() const
{
    // Every function the editor operations call without a check of their own must be present; a
    // single missing one makes the whole editor count as absent. set_parent and set_transient are
    // left out here because they are checked where they are used.
    const clap_plugin_gui* gui = guiExtension;
    return clapPlugin != nullptr && gui != nullptr && gui->is_api_supported &&
           gui->get_preferred_api && gui->create && gui->destroy && gui->set_scale &&
           gui->get_size && gui->can_resize && gui->get_resize_hints && gui->adjust_size &&
           gui->set_size && gui->suggest_title && gui->show && gui->hide;
}

void ClapPluginInstance::probeGui()
{
    // When the editor is unusable the probe does not run, so guiProbed stays false and a later
    // call, once the editor is usable, still asks the plug-in.
    if (!isGuiUsable() || guiProbed)
        return;
    const clap_plugin_gui* gui = guiExtension;
    const clap_plugin* plugin = clapPlugin;
    // Each question is asked once and the answer is cached; because false is passed to
    // clapPluginCall, a call that gives no answer counts as unsupported.
    embeddedGuiSupported = clapPluginCall(
        false, [&] { return gui->is_api_supported(plugin, CLAP_WINDOW_API_X11, false); });
    floatingGuiSupported = clapPluginCall(
        false, [&] { return gui->is_api_supported(plugin, CLAP_WINDOW_API_X11, true); });
    guiProbed = true;
}

bool ClapPluginInstance::hasGui()
{
    if (!isGuiUsable())
        return false;
    probeGui();
    // True when either kind of editor is supported; the first call runs the probe.
    return embeddedGuiSupported || floatingGuiSupported;
}

bool ClapPluginInstance::usesFloatingWindow()
{
    if (!isGuiUsable())
        return false;
    probeGui();
    const clap_plugin_gui* gui = guiExtension;
    const clap_plugin* plugin = clapPlugin;
    const char* api = nullptr;
    bool isFloating = false;
    // The plug-in's own preference wins when get_preferred_api succeeds. The api name it returns
    // is not looked at; only the floating flag is used.
    if (clapPluginCall(false, [&] { return gui->get_preferred_api(plugin, &api, &isFloating); }))
        return isFloating;
    // Reached only when the preference call fails. Floating is then chosen only when it is the
    // sole supported kind: embedded false with floating true gives floating, and both true gives
    // embedded.
    return floatingGuiSupported && !embeddedGuiSupported;
}

bool ClapPluginInstance::canResizeGui()
{
    if (!isGuiUsable())
        return false;
    const clap_plugin_gui* gui = guiExtension;
    const clap_plugin* plugin = clapPlugin;
    return clapPluginCall(false, [&] { return gui->can_resize(plugin); });
}

bool ClapPluginInstance::adjustGuiSize(int32_t& width, int32_t& height)
{
    if (!isGuiUsable())
        return false;
    const clap_plugin_gui* gui = guiExtension;
    const clap_plugin* plugin = clapPlugin;
    uint32_t w = static_cast<uint32_t>(width);
    uint32_t h = static_cast<uint32_t>(height);
    // adjust_size may change w and h in place. The caller's values are overwritten only on
    // success, so after a failure they stay as passed. A negative input becomes a very large
    // unsigned value through the cast.
    if (!clapPluginCall(false, [&] { return gui->adjust_size(plugin, &w, &h); }))
        return false;
    width = static_cast<int32_t>(w);
    height = static_cast<int32_t>(h);
    return true;
}

bool ClapPluginInstance::getGuiResizeHints(bool& preserveAspectRatio, int32_t& aspectWidth,
                                           int32_t& aspectHeight)
{
    if (!isGuiUsable())
        return false;
    const clap_plugin_gui* gui = guiExtension;
    const clap_plugin* plugin = clapPlugin;
    // Zeroed, so any field the plug-in leaves unset reads as false or 0.
    clap_gui_resize_hints hints{};
    if (!clapPluginCall(false, [&] { return gui->get_resize_hints(plugin, &hints); }))
        return false;
    preserveAspectRatio = hints.preserve_aspect_ratio;
    aspectWidth = static_cast<int32_t>(hints.aspect_ratio_width);
    aspectHeight = static_cast<int32_t>(hints.aspect_ratio_height);
    return true;
}

void ClapPluginInstance::destroyGui()
{
    // The order matters. The host window is hidden before the plug-in destroys its editor, and it
    // is deleted only at the end. guiCreated is cleared before destroy, so a closed or request
    // callback arriving during destroy finds no editor.
    floatingGuiOpen = false;
    if (window)
        window->hide();
    if (guiCreated) {
        guiCreated = false;
        // If the extension has become unusable in the meantime, the flag is still cleared but
        // destroy is not called.
        if (isGuiUsable()) {
            const clap_plugin_gui* gui = guiExtension;
            const clap_plugin* plugin = clapPlugin;
            clapPluginCallVoid([&] { gui->destroy(plugin); });
        }
    }
    deleteWindow();
}

void ClapPluginInstance::hideGui()
{
    if (!isGuiUsable())
        return;
    const clap_plugin_gui* gui = guiExtension;
    const clap_plugin* plugin = clapPlugin;
    // The plug-in's answer is ignored. The registered sockets are served afterwards because the
    // plug-in's toolkit may have read events during the call.
    clapPluginCall(false, [&] { return gui->hide(plugin); });
    serveFdsSoon();
}

void ClapPluginInstance::showGui()
{
    if (!isGuiUsable())
        return;
    const clap_plugin_gui* gui = guiExtension;
    const clap_plugin* plugin = clapPlugin;
    clapPluginCall(false, [&] { return gui->show(plugin); });
    serveFdsSoon();
}

bool ClapPluginInstance::canOpenEditor(bool floating)
{
    if (!isGuiUsable())
        return false;
    probeGui();
    // An unsupported kind gives false without a log entry; only a missing display is logged.
    if (!(floating ? floatingGuiSupported : embeddedGuiSupported))
        return false;
    if (getHost() == nullptr || getHost()->getDisplayConnection() == nullptr) {
        logError(String("CLAP: the editor needs an X11 display; none is open"));
        return false;
    }
    return true;
}

bool ClapPluginInstance::createGui()
{
    if (!isGuiUsable())
        return false;
    probeGui();
    if (!embeddedGuiSupported)
        return false;
    const clap_plugin_gui* gui = guiExtension;
    const clap_plugin* plugin = clapPlugin;
    // Only embedded editors are created here. Sockets are served whether or not create succeeded,
    // but guiCreated is set only on success, so destroyGui calls destroy only for an editor that
    // exists.
    const bool created = clapPluginCall(false, [&] { return gui->create(plugin, CLAP_WINDOW_API_X11, false); });
    serveFdsSoon();
    if (!created)
        return false;
    guiCreated = true;
    return true;
}

void ClapPluginInstance::setGuiScale(double scale)
{
    // NaN never equals the last scale, so it is always passed on.
    if (scale == lastGuiScale)
        return;
    // The value is stored before the usability check, so a scale dropped while the editor is
    // unusable is also not sent later when it equals the stored one.
    lastGuiScale = scale;
    if (!isGuiUsable())
        return;
    const clap_plugin_gui* gui = guiExtension;
    const clap_plugin* plugin = clapPlugin;
    clapPluginCall(false, [&] { return gui->set_scale(plugin, scale); });
    serveFdsSoon();
}

bool ClapPluginInstance::getPluginSize(int32_t& width, int32_t& height)
{
    if (!isGuiUsable())
        return false;
    const clap_plugin_gui* gui = guiExtension;
    const clap_plugin* plugin = clapPlugin;
    uint32_t w = 0;
    uint32_t h = 0;
    if (!clapPluginCall(false, [&] { return gui->get_size(plugin, &w, &h); }))
        return false;
    // Both sides must lie within kMinEditorSize..kMaxEditorSize. For example, 0 x 600 or 800 x
    // 20000 gives false and leaves width and height untouched.
    if (w < kMinEditorSize || w > kMaxEditorSize || h < kMinEditorSize || h > kMaxEditorSize)
        return false;
    width = static_cast<int32_t>(w);
    height = static_cast<int32_t>(h);
    return true;
}

bool ClapPluginInstance::attachGuiToWindow()
{
    if (!isGuiUsable() || !window)
        return false;
    const clap_plugin_gui* gui = guiExtension;
    // set_parent is optional in the extension, so an editor without it cannot be embedded here.
    if (gui->set_parent == nullptr)
        return false;
    // An X11 editor given a handle that names no X11 window (no display is open) would hand it
    // to Xlib calls of its own: some plug-ins crash there. Refuse before the plug-in sees it.
    if (!window->isNativeWindow()) {
        logError(String("CLAP: the editor needs an X11 display; none is open"));
        return false;
    }
    const clap_plugin* plugin = clapPlugin;
    // The host window's handle becomes the X11 parent of the plug-in's editor.
    const clap_window parent = x11Window(window->getHandle());
    const bool attached = clapPluginCall(false, [&] { return gui->set_parent(plugin, &parent); });
    serveFdsSoon();
    return attached;
}

bool ClapPluginInstance::createFloatingGui(int64_t ownerWindowHandle)
{
    if (!isGuiUsable())
        return false;
    probeGui();
    if (!floatingGuiSupported)
        return false;
    const clap_plugin_gui* gui = guiExtension;
    const clap_plugin* plugin = clapPlugin;
    const bool created = clapPluginCall(false, [&] { return gui->create(plugin, CLAP_WINDOW_API_X11, true); });
    serveFdsSoon();
    if (!created)
        return false;
    guiCreated = true;
    // The owner link is only attempted when set_transient exists. Its result is ignored, so
    // creation counts as success either way.
    if (gui->set_transient != nullptr) {
        const clap_window owner = x11Window(ownerWindowHandle);
        clapPluginCall(false, [&] { return gui->set_transient(plugin, &owner); });
    }
    return true;
}

void ClapPluginInstance::suggestGuiTitle(const String& title)
{
    if (!isGuiUsable())
        return;
    const clap_plugin_gui* gui = guiExtension;
    const clap_plugin* plugin = clapPlugin;
    // Kept in a local for the whole call, because only the pointer to its bytes is passed to the
    // plug-in.
    const std::string utf8 = title.toUtf8();
    clapPluginCallVoid([&] { gui->suggest_title(plugin, utf8.c_str()); });
    serveFdsSoon();
}

bool ClapPluginInstance::resizePlugin(int32_t width, int32_t height)
{
    if (!isGuiUsable())
        return false;
    const clap_plugin_gui* gui = guiExtension;
    const clap_plugin* plugin = clapPlugin;
    bool result = true;
    // A plug-in that says it cannot resize is not asked to take the size, and the result stays
    // true. The host window is resized to width x height in either case.
    if (clapPluginCall(false, [&] { return gui->can_resize(plugin); })) {
        result = clapPluginCall(false, [&] {
            return gui->set_size(plugin, static_cast<uint32_t>(width), static_cast<uint32_t>(height));
        });
        serveFdsSoon();
    }
    resizeWindowForPlugin(width, height);
    return result;
}

void ClapPluginInstance::onWindowResized(int32_t width, int32_t height)
{
    if (!isGuiUsable())
        return;
    const clap_plugin_gui* gui = guiExtension;
    const clap_plugin* plugin = clapPlugin;
    // The user's resize of the host window is passed on; the plug-in's answer is ignored.
    clapPluginCall(false, [&] {
        return gui->set_size(plugin, static_cast<uint32_t>(width), static_cast<uint32_t>(height));
    });
    serveFdsSoon();
}

// ---- Host callbacks ------------------------------------------------------------------------------

void ClapPluginInstance::postGuiWork(std::function<void(ClapPluginInstance&)> work)
{
    // Without a host there is no main loop, and no editor either.
    if (getHost() == nullptr)
        return;
    // The counted reference keeps the instance alive until the posted work runs. The work is
    // skipped when the instance is shutting down or already shut down by then.
    SmartPtr<ClapPluginInstance> self(this);
    getHost()->asyncExecFunction([self, work = std::move(work)] {
        if (self->isShuttingDown() || self->getActivationState() == ShutDown)
            return;
        work(*self);
    });
}

void ClapPluginInstance::clapGuiResizeHintsChanged(const clap_host* host) noexcept
{
    hostCallbackVoid(host, [](ClapPluginInstance& instance) {
        // The hints are read again; nothing in the host depends on them yet.
        auto reread = [](ClapPluginInstance& self) {
            bool preserve = false;
            int32_t aspectWidth = 0;
            int32_t aspectHeight = 0;
            self.getGuiResizeHints(preserve, aspectWidth, aspectHeight);
        };
        // On the main thread the hints are read at once; from any other thread the read is posted.
        if (instance.isOnMainThread())
            reread(instance);
        else
            instance.postGuiWork(reread);
    });
}

bool ClapPluginInstance::guiRequestResizeOnMainThread(uint32_t width, uint32_t height, bool report)
{
    // A resize needs a created editor and a host window. report is true only for a direct call on
    // the main thread; posted work passes false, so a request that finds no editor when it runs
    // later is not reported.
    if (!isGuiUsable() || !guiCreated || !window) {
        if (report)
            reportMisbehaviour(guiRequestResizeWithoutGuiReported,
                               String("Plugin called clap_host_gui->request_resize() but do not "
                                      "have an opened gui"));
        return false;
    }
    // The window cannot take sizes outside the window limits; the plug-in gets what fits.
    const int32_t w = static_cast<int32_t>(std::clamp(width, kMinEditorSize, kMaxEditorSize));
    const int32_t h = static_cast<int32_t>(std::clamp(height, kMinEditorSize, kMaxEditorSize));
    // resizePlugin sets both the plug-in's size, when it can resize, and the host window's size.
    return resizePlugin(w, h);
}

bool ClapPluginInstance::clapGuiRequestResize(const clap_host* host, uint32_t width,
                                              uint32_t height) noexcept
{
    return hostCallback(host, false, [width, height](ClapPluginInstance& instance) {
        // On the main thread the plug-in gets the real result. From any other thread it gets true
        // at once and the resize happens later. A call from the audio thread is reported, and the
        // resize is still posted.
        if (instance.isOnMainThread())
            return instance.guiRequestResizeOnMainThread(width, height, true);
        if (instance.isCurrentAudioThread())
            instance.reportMisbehaviour(
                instance.guiRequestResizeOnAudioThreadReported,
                String("Plugin called clap_host_gui->request_resize() on the audio thread"));
        instance.postGuiWork([width, height](ClapPluginInstance& self) {
            self.guiRequestResizeOnMainThread(width, height, false);
        });
        return true;
    });
}

bool ClapPluginInstance::guiRequestShowOnMainThread(bool report)
{
    if (!isGuiUsable() || !guiCreated) {
        if (report)
            reportMisbehaviour(guiRequestShowWithoutGuiReported,
                               String("Plugin called clap_host_gui->request_show() but do not "
                                      "have an opened gui"));
        return false;
    }
    // Requires only a created editor; unlike resize, no host window is checked here.
    showGuiOnPluginRequest();
    return true;
}

bool ClapPluginInstance::clapGuiRequestShow(const clap_host* host) noexcept
{
    return hostCallback(host, false, [](ClapPluginInstance& instance) {
        if (instance.isOnMainThread())
            return instance.guiRequestShowOnMainThread(true);
        instance.postGuiWork([](ClapPluginInstance& self) { self.guiRequestShowOnMainThread(false); });
        return true;
    });
}

bool ClapPluginInstance::guiRequestHideOnMainThread(bool report)
{
    if (!isGuiUsable() || !guiCreated) {
        if (report)
            reportMisbehaviour(guiRequestHideWithoutGuiReported,
                               String("Plugin called clap_host_gui->request_hide() but do not "
                                      "have an opened gui"));
        return false;
    }
    // windowHidden keeps a repeated request from hiding the window twice or calling the plug-in's
    // hide again. The answer is true even when nothing had to be hidden.
    if (window && !windowHidden) {
        windowHidden = true;
        window->hide();
        hideGui();
    }
    return true;
}

bool ClapPluginInstance::clapGuiRequestHide(const clap_host* host) noexcept
{
    return hostCallback(host, false, [](ClapPluginInstance& instance) {
        if (instance.isOnMainThread())
            return instance.guiRequestHideOnMainThread(true);
        instance.postGuiWork([](ClapPluginInstance& self) { self.guiRequestHideOnMainThread(false); });
        return true;
    });
}

void ClapPluginInstance::guiClosedOnMainThread(bool wasDestroyed)
{
    if (!isGuiUsable() || !guiCreated) {
        // Unlike the request handlers this always reports, including from posted work.
        reportMisbehaviour(guiClosedWithoutGuiReported,
                           String("Plugin called clap_host_gui->closed() but do not have an "
                                  "opened gui"));
        return;
    }
    // An editor the plug-in destroyed closes the host window; an editor it only closed leaves the
    // window in place, marked hidden.
    if (wasDestroyed)
        closeWindow();
    else
        windowHidden = true;
}

void ClapPluginInstance::clapGuiClosed(const clap_host* host, bool wasDestroyed) noexcept
{
    hostCallbackVoid(host, [wasDestroyed](ClapPluginInstance& instance) {
        if (instance.isOnMainThread()) {
            // Hold the instance: closing may be the last thing that keeps it.
            SmartPtr<ClapPluginInstance> hold(&instance);
            instance.guiClosedOnMainThread(wasDestroyed);
            return;
        }
        // From any other thread the handling is posted; the posted work holds the instance through
        // postGuiWork.
        instance.postGuiWork(
            [wasDestroyed](ClapPluginInstance& self) { self.guiClosedOnMainThread(wasDestroyed); });
    });
}
