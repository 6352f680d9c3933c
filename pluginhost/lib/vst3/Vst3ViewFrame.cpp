/*
 * Implements the IPlugFrame that a VST 3 editor calls back into. It checks resize requests, passes
 * them to the owning Vst3PluginInstance, and hands out the instance's run loop through
 * queryInterface. mInstance is the only link to the instance and is read and cleared under mMutex;
 * after detach, calls answer without touching the instance. The object is reference counted with
 * the same guarded release as the run loop.
 */
#include "vst3/Vst3ViewFrame.h"

#include <mutex>
#include <string>

#include "base/core/StringBuilder.h"
#include "vst3/Vst3CallBoundary.h"
#include "vst3/Vst3PluginInstance.h"

using namespace Steinberg;

Vst3ViewFrame::Vst3ViewFrame(Vst3PluginInstance* instance) : mInstance(instance) {}

void Vst3ViewFrame::detach()
{
    // Taking the mutex waits for a resizeView or queryInterface in progress to finish with
    // mInstance before it is cleared.
    std::lock_guard<base::core::RecursiveMutex> lock(mMutex);
    mInstance = nullptr;
}

tresult PLUGIN_API Vst3ViewFrame::queryInterface(const TUID iid, void** object)
{
    if (object == nullptr)
        return kInvalidArgument;
    *object = nullptr;
    if (vst3IsIid(iid, FUnknown::iid) || vst3IsIid(iid, IPlugFrame::iid)) {
        addRef();
        *object = static_cast<IPlugFrame*>(this);
        return kResultOk;
    }
    // IRunLoop is delegated, and the run loop's own queryInterface adds the reference. After
    // detach, or when there is no run loop, the answer is kNoInterface.
    if (vst3IsIid(iid, Linux::IRunLoop::iid)) {
        std::lock_guard<base::core::RecursiveMutex> lock(mMutex);
        if (mInstance != nullptr) {
            if (FUnknown* loop = mInstance->getRunLoop())
                return loop->queryInterface(iid, object);
        }
    }
    return kNoInterface;
}

uint32 PLUGIN_API Vst3ViewFrame::addRef()
{
    return mReferences.fetch_add(1) + 1;
}

uint32 PLUGIN_API Vst3ViewFrame::release()
{
    // A surplus release answers 0 and deletes nothing; only the move from 1 to 0 deletes.
    uint32 current = mReferences.load();
    do {
        if (current == 0)
            return 0;
    } while (!mReferences.compare_exchange_weak(current, current - 1));
    if (current == 1)
        delete this;
    return current - 1;
}

tresult PLUGIN_API Vst3ViewFrame::resizeView(IPlugView* view, ViewRect* newSize)
{
    try {
        std::lock_guard<base::core::RecursiveMutex> lock(mMutex);
        // After detach a resize is ignored and answered kResultOk.
        if (mInstance == nullptr)
            return kResultOk;
        // Only the instance's current view may resize; any other view gets kInvalidArgument.
        if (view == nullptr || newSize == nullptr || view != mInstance->getPlugView())
            return kInvalidArgument;
        // The size is computed in 64 bits so that extreme coordinates cannot overflow: left
        // -2147483648 and right 2147483647 give 4294967295, which the range check refuses.
        const int64_t width = int64_t(newSize->right) - int64_t(newSize->left);
        const int64_t height = int64_t(newSize->bottom) - int64_t(newSize->top);
        if (width < Vst3PluginInstance::kMinViewSize || width > Vst3PluginInstance::kMaxViewSize ||
            height < Vst3PluginInstance::kMinViewSize || height > Vst3PluginInstance::kMaxViewSize) {
            base::core::StringBuilder message;
            message << "IPlugFrame::resizeView() was called with invalid new size: " << std::to_string(width) << "x"
                    << std::to_string(height);
            mInstance->logError(message.toString());
            return kInvalidArgument;
        }
        // The window is resized first, then the view is told its size with a rect at the origin:
        // 800x600 becomes ViewRect(0, 0, 800, 600).
        mInstance->requestWindowResize(static_cast<int32_t>(width), static_cast<int32_t>(height));
        ViewRect rect(0, 0, static_cast<int32>(width), static_cast<int32>(height));
        vst3Call([&] { return view->onSize(&rect); });
        return kResultOk;
    } catch (...) {
        return kInternalError;
    }
}
