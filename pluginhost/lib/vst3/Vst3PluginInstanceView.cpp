// The editor view of a VST 3 instance: the IPlugView from the edit controller, embedded into the
// host's X11 window (kPlatformTypeX11EmbedWindowID, the window id as the parent), its sizes, its
// content scale, its keys, the resizes it asks for and its run loop.
//
// Main thread, except requestWindowResize (any thread) and getRunLoop (any thread; the object
// exists from the first view on). Every call into the view goes through Vst3CallBoundary.h.

#include <string>

#include "base/core/StringBuilder.h"
#include "host/PluginHost.h"
#include "host/PluginWindow.h"
#include "pluginterfaces/gui/iplugviewcontentscalesupport.h"
#include "vst3/Vst3CallBoundary.h"
#include "vst3/Vst3Host.h"
#include "vst3/Vst3KeyCodes.h"
#include "vst3/Vst3PluginInstance.h"
#include "vst3/Vst3ResultCodes.h"
#include "vst3/Vst3RunLoop.h"

using namespace Steinberg;
using namespace Steinberg::Vst;
using base::core::String;
using base::core::StringBuilder;

namespace {

// After a call into the view: the event handlers the view registered are served once soon, since
// a toolkit may have read events into its own queue during the call (Vst3RunLoop.h).
void serveViewEventHandlers(Vst3RunLoop* loop)
{
    if (loop != nullptr)
        loop->serveEventHandlersSoon();
}

bool isViewSize(int64_t width, int64_t height)
{
    return width >= Vst3PluginInstance::kMinViewSize && width <= Vst3PluginInstance::kMaxViewSize &&
           height >= Vst3PluginInstance::kMinViewSize && height <= Vst3PluginInstance::kMaxViewSize;
}

}  // namespace

IPlugView* Vst3PluginInstance::createPlugView()
{
    IEditController* controller = editController;
    if (controller == nullptr)
        return nullptr;
    IPlugView* view = vst3PluginCall<IPlugView*>(nullptr, [&] { return controller->createView(ViewType::kEditor); });
    if (view == nullptr)
        view = vst3PluginCall<IPlugView*>(nullptr, [&] { return controller->createView(nullptr); });
    if (view == nullptr)
        view = vst3Query<IPlugView>(controller);
    if (view == nullptr)
        view = vst3Query<IPlugView>(component);
    if (view == nullptr)
        return nullptr;

    if (runLoop == nullptr && host != nullptr)
        runLoop = new Vst3RunLoop(host);
    // The host object is the view's frame: it checks the view's resize requests and answers
    // the run loop.
    if (viewFrame == nullptr && vst3Host != nullptr)
        viewFrame = vst3Query<IPlugFrame>(vst3Host->asHostApplication());
    IPlugFrame* frame = viewFrame;
    vst3Call([&] { return view->setFrame(frame); });

    for (IPlugViewContentScaleSupport*& support : contentScaleSupport) {
        vst3Release(support);
        support = vst3Query<IPlugViewContentScaleSupport>(view);
    }
    viewSupportsX11 = -1;
    return view;
}

bool Vst3PluginInstance::viewEmbedsIntoX11()
{
    IPlugView* view = plugView;
    if (view == nullptr)
        return false;
    if (viewSupportsX11 < 0) {
        const tresult answer =
            vst3Call([&] { return view->isPlatformTypeSupported(kPlatformTypeX11EmbedWindowID); });
        viewSupportsX11 = answer == kResultTrue ? 1 : 0;
    }
    return viewSupportsX11 == 1;
}

bool Vst3PluginInstance::hasGui()
{
    if (editController == nullptr)
        return false;
    if (plugView == nullptr)
        plugView = createPlugView();
    return plugView != nullptr && viewEmbedsIntoX11();
}

bool Vst3PluginInstance::createGui()
{
    if (plugView == nullptr)
        plugView = createPlugView();
    if (plugView == nullptr)
        return false;
    if (!viewEmbedsIntoX11()) {
        logError(String("VST 3: the editor view does not support embedding into an X11 window "
                        "(kPlatformTypeX11EmbedWindowID); it cannot be shown"));
        return false;
    }
    return true;
}

bool Vst3PluginInstance::canResizeGui()
{
    IPlugView* view = plugView;
    return view != nullptr && vst3Call([&] { return view->canResize(); }) == kResultTrue;
}

bool Vst3PluginInstance::adjustGuiSize(int32_t& width, int32_t& height)
{
    IPlugView* view = plugView;
    if (view == nullptr)
        return false;
    ViewRect rect(0, 0, width, height);
    if (vst3Call([&] { return view->checkSizeConstraint(&rect); }) != kResultOk)
        return false;
    // The view may move the left or top edge: the right and bottom edges are the size.
    if (!isViewSize(rect.right, rect.bottom))
        return false;
    width = rect.right;
    height = rect.bottom;
    return true;
}

bool Vst3PluginInstance::getPluginSize(int32_t& width, int32_t& height)
{
    IPlugView* view = plugView;
    if (view == nullptr)
        return false;
    ViewRect rect(0, 0, 0, 0);
    const tresult result = vst3Call([&] { return view->getSize(&rect); });
    if (checkResult(result, String("Vst3PluginInstance::getPluginSize")) != kResultOk)
        return false;
    const int64_t w = int64_t(rect.right) - int64_t(rect.left);
    const int64_t h = int64_t(rect.bottom) - int64_t(rect.top);
    if (!isViewSize(w, h)) {
        StringBuilder message;
        message << "IPlugView::getSize returned invalid size: " << std::to_string(w) << ", " << std::to_string(h);
        logError(message.toString());
        return false;
    }
    width = static_cast<int32_t>(w);
    height = static_cast<int32_t>(h);
    return true;
}

void Vst3PluginInstance::constrainGuiSize(int32_t& width, int32_t& height)
{
    IPlugView* view = plugView;
    if (view == nullptr)
        return;
    ViewRect rect(0, 0, width, height);
    const tresult checked = vst3Call([&] { return view->checkSizeConstraint(&rect); });
    const tresult resizable = vst3Call([&] { return view->canResize(); });
    if (checked != kResultOk || resizable == kResultFalse)
        vst3Call([&] { return view->getSize(&rect); });
    const int64_t w = int64_t(rect.right) - int64_t(rect.left);
    const int64_t h = int64_t(rect.bottom) - int64_t(rect.top);
    // A size the window cannot take leaves the proposal as it was.
    if (!isViewSize(w, h))
        return;
    width = static_cast<int32_t>(w);
    height = static_cast<int32_t>(h);
}

void Vst3PluginInstance::setGuiScale(double scale)
{
    IPlugViewContentScaleSupport* support =
        contentScaleSupport[1] != nullptr ? contentScaleSupport[1] : contentScaleSupport[0];
    if (support == nullptr)
        return;
    const float factor = static_cast<float>(scale);
    vst3Call([&] { return support->setContentScaleFactor(factor); });
    serveViewEventHandlers(runLoop);
}

bool Vst3PluginInstance::attachGuiToWindow()
{
    IPlugView* view = plugView;
    if (view == nullptr || !window)
        return false;
    // A handle that names no X11 window (no display) would reach the plug-in's own Xlib calls.
    if (!window->isNativeWindow()) {
        logError(String("VST 3: the editor needs an X11 display; none is open"));
        return false;
    }
    // VST 3 on Linux: the parent is the X11 window id carried in the pointer.
    void* parent = reinterpret_cast<void*>(static_cast<uintptr_t>(window->getHandle()));
    const tresult attached = vst3Call([&] { return view->attached(parent, kPlatformTypeX11EmbedWindowID); });
    serveViewEventHandlers(runLoop);
    return attached == kResultOk;
}

bool Vst3PluginInstance::resizePlugin(int32_t width, int32_t height)
{
    IPlugView* view = plugView;
    if (view == nullptr)
        return false;
    ViewRect rect(0, 0, width, height);
    const tresult result = vst3Call([&] { return view->onSize(&rect); });
    serveViewEventHandlers(runLoop);
    return checkResult(result, String("Vst3PluginInstance::resizePlugin")) == kResultOk;
}

void Vst3PluginInstance::onWindowResized(int32_t width, int32_t height)
{
    IPlugView* view = plugView;
    if (view == nullptr)
        return;
    ViewRect rect(0, 0, width, height);
    vst3Call([&] { return view->onSize(&rect); });
    serveViewEventHandlers(runLoop);
}

bool Vst3PluginInstance::onGuiKeyDown(int32_t character, int32_t virtualKey, int32_t modifiers)
{
    IPlugView* view = plugView;
    if (view == nullptr)
        return false;
    const vst3_keys::ViewKey key = vst3_keys::viewKeyFromWindowKey(character, virtualKey, modifiers);
    const tresult handled = vst3Call([&] { return view->onKeyDown(key.character, key.keyCode, key.modifiers); });
    serveViewEventHandlers(runLoop);
    return handled == kResultTrue;
}

bool Vst3PluginInstance::onGuiKeyUp(int32_t character, int32_t virtualKey, int32_t modifiers)
{
    IPlugView* view = plugView;
    if (view == nullptr)
        return false;
    const vst3_keys::ViewKey key = vst3_keys::viewKeyFromWindowKey(character, virtualKey, modifiers);
    const tresult handled = vst3Call([&] { return view->onKeyUp(key.character, key.keyCode, key.modifiers); });
    serveViewEventHandlers(runLoop);
    return handled == kResultTrue;
}

void Vst3PluginInstance::onGuiWheel(float distance)
{
    IPlugView* view = plugView;
    if (view != nullptr) {
        vst3Call([&] { return view->onWheel(distance); });
        serveViewEventHandlers(runLoop);
    }
}

void Vst3PluginInstance::onGuiFocus(bool state)
{
    IPlugView* view = plugView;
    if (view != nullptr) {
        vst3Call([&] { return view->onFocus(state ? kResultTrue : kResultFalse); });
        serveViewEventHandlers(runLoop);
    }
}

void Vst3PluginInstance::releaseView()
{
    if (IPlugView* view = plugView) {
        if (window)
            vst3Call([&] { return view->removed(); });
        // The view lets go of its frame before it goes (plug-ins that keep it would otherwise
        // call a frame whose instance is gone).
        vst3Call([&] { return view->setFrame(nullptr); });
    }
    // The content-scale faces are faces of the view: they go first, so that the view's last
    // reference is the one released below (some plug-ins keep a view whose faces are still
    // referenced, and with it everything the view holds).
    for (IPlugViewContentScaleSupport*& support : contentScaleSupport)
        vst3Release(support);
    vst3Release(plugView);
    viewSupportsX11 = -1;
}

void Vst3PluginInstance::destroyGui()
{
    releaseView();
    deleteWindow();
    windowHidden = false;
}

void Vst3PluginInstance::requestWindowResize(int32_t width, int32_t height)
{
    if (!isViewSize(width, height))
        return;
    if (!isOnMainThread()) {
        runOnMainThread([this, width, height] { requestWindowResize(width, height); });
        return;
    }
    if (!window)
        return;
    resizeWindowForPlugin(width, height);
}

FUnknown* Vst3PluginInstance::getRunLoop()
{
    return runLoop;
}

void Vst3PluginInstance::releaseEditorObjects()
{
    releaseView();
    if (IPlugFrame* frame = viewFrame) {
        viewFrame = nullptr;
        // The host object detaches itself from the instance when the instance goes.
        vst3Release(frame);
    }
    if (Vst3RunLoop* loop = runLoop) {
        runLoop = nullptr;
        loop->detach();
        loop->release();
    }
}
