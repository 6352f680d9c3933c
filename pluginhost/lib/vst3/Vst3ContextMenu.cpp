/*
 * Builds the IContextMenu that a VST 3 plug-in asks for on one parameter, filled with the engine's
 * entries, and passes popups, chosen entries and the menu's end back to the instance on its main
 * thread. createParameterContextMenu builds the menu directly when called on the main thread. From
 * any other thread it posts buildParameterContextMenu to the main thread and waits a bounded time
 * on a shared hand-over. The builder visits each engine entry and adds one item; action and toggle
 * entries get a ClientActionContextMenuTarget that reports their action id. Menus and targets drop
 * their instance reference through releaseOnMainThread.
 */
#include "vst3/Vst3ContextMenu.h"

#include <cstring>
#include <memory>
#include <mutex>
#include <string>

#include "base/core/Semaphore.h"
#include "host/PluginHost.h"
#include "plugin/ContextMenuInfo.h"
#include "vst3/Vst3CallBoundary.h"
#include "vst3/Vst3PluginInstance.h"

using namespace Steinberg;
using namespace Steinberg::Vst;
using base::core::SmartPtr;
using base::core::String;

namespace {

// Runs work with the instance on its main thread: at once there, else posted with the instance
// held; posted work is skipped once the instance is shut down.
template <typename Work>
void onMainThread(const SmartPtr<Vst3PluginInstance>& instance, Work work)
{
    PluginHost* host = instance->getHost();
    if (host == nullptr)
        return;
    if (host->isMainThread()) {
        // The state is checked here, and again inside the posted work, because shutdown can happen
        // between posting and running.
        if (instance->getActivationState() != PluginInstance::ShutDown)
            work(*instance);
        return;
    }
    host->asyncExecFunction([instance, work] {
        if (instance->getActivationState() != PluginInstance::ShutDown)
            work(*instance);
    });
}

// Drops a reference to the instance so that its last release happens on the main thread (an
// instance is torn down there): off the main thread the reference travels in posted work.
void releaseOnMainThread(SmartPtr<Vst3PluginInstance>& instance)
{
    // Moving clears the caller's member. On the main thread, or with no host, the reference drops
    // when held goes out of scope here.
    SmartPtr<Vst3PluginInstance> held = std::move(instance);
    if (!held)
        return;
    PluginHost* host = held->getHost();
    if (host == nullptr || host->isMainThread())
        return;
    // The empty function exists only to carry held; nothing else is posted.
    host->asyncExecFunction([held] {});
}

}  // namespace

// ---- The menu ----------------------------------------------------------------------------------

Vst3ParameterContextMenu::Vst3ParameterContextMenu(Vst3PluginInstance& instance, ParamID id)
    : mInstance(&instance), mParameterId(id)
{
}

Vst3ParameterContextMenu::~Vst3ParameterContextMenu()
{
    // The engine learns that the menu is gone through the action id -1.
    const ParamID id = mParameterId;
    // This runs first, while mInstance is still set; the posted work keeps its own copy of the
    // instance, so clearing mInstance below does not cancel it.
    onMainThread(mInstance, [id](Vst3PluginInstance& instance) { instance.invokeParameterMenuItemAction(id, -1); });
    // Each reference taken in addItem is dropped here; null entries from separators and titles sit
    // in the same vector.
    for (IContextMenuTarget*& target : mTargets)
        vst3Release(target);
    // Last step, so the notification above could still reach the instance.
    releaseOnMainThread(mInstance);
}

tresult PLUGIN_API Vst3ParameterContextMenu::queryInterface(const TUID iid, void** object)
{
    if (object == nullptr)
        return kInvalidArgument;
    if (vst3IsIid(iid, FUnknown::iid) || vst3IsIid(iid, IContextMenu::iid)) {
        // Both interface ids answer with the same pointer and one added reference, which the
        // caller owns.
        addRef();
        *object = static_cast<IContextMenu*>(this);
        return kResultOk;
    }
    *object = nullptr;
    return kNoInterface;
}

uint32 PLUGIN_API Vst3ParameterContextMenu::addRef()
{
    // fetch_add returns the old count, so +1 gives the new one: from 1 this returns 2.
    return mReferences.fetch_add(1) + 1;
}

uint32 PLUGIN_API Vst3ParameterContextMenu::release()
{
    return releaseCountedObject(mReferences, this);
}

int32 PLUGIN_API Vst3ParameterContextMenu::getItemCount()
{
    return static_cast<int32>(mItems.size());
}

tresult PLUGIN_API Vst3ParameterContextMenu::getItem(int32 index, Item& item, IContextMenuTarget** target)
{
    // mItems and mTargets are parallel vectors, so one bound check covers both.
    if (index < 0 || static_cast<size_t>(index) >= mItems.size())
        return kInvalidArgument;
    item = mItems[static_cast<size_t>(index)];
    if (target != nullptr)
        *target = mTargets[static_cast<size_t>(index)];
    return kResultOk;
}

tresult PLUGIN_API Vst3ParameterContextMenu::addItem(const Item& item, IContextMenuTarget* target)
{
    // Engine entries count toward the limit too: with 4096 items already present, the next add
    // returns kOutOfMemory and takes no reference.
    if (mItems.size() >= kMaxItems)
        return kOutOfMemory;
    Item copy = item;
    // The name always ends inside its record, whatever the plug-in wrote.
    copy.name[sizeof(copy.name) / sizeof(copy.name[0]) - 1] = 0;
    if (target != nullptr)
        vst3PluginCall<uint32>(0, [&] { return target->addRef(); });
    mItems.push_back(copy);
    mTargets.push_back(target);
    return kResultOk;
}

tresult PLUGIN_API Vst3ParameterContextMenu::removeItem(const Item&, IContextMenuTarget*)
{
    return kNotImplemented;
}

tresult PLUGIN_API Vst3ParameterContextMenu::popup(UCoord x, UCoord y)
{
    const ParamID id = mParameterId;
    // The result is kResultOk even when the instance is shut down and the work is skipped.
    onMainThread(mInstance, [id, x, y](Vst3PluginInstance& instance) { instance.showParameterContextMenu(id, x, y); });
    return kResultOk;
}

// ---- The engine entry's target -----------------------------------------------------------------

ClientActionContextMenuTarget::ClientActionContextMenuTarget(Vst3PluginInstance& instance, ParamID id,
                                                             int32_t actionId)
    : mInstance(&instance), mParameterId(id), mActionId(actionId)
{
}

ClientActionContextMenuTarget::~ClientActionContextMenuTarget()
{
    releaseOnMainThread(mInstance);
}

tresult PLUGIN_API ClientActionContextMenuTarget::queryInterface(const TUID iid, void** object)
{
    if (object == nullptr)
        return kInvalidArgument;
    if (vst3IsIid(iid, FUnknown::iid) || vst3IsIid(iid, IContextMenuTarget::iid)) {
        addRef();
        *object = static_cast<IContextMenuTarget*>(this);
        return kResultOk;
    }
    *object = nullptr;
    return kNoInterface;
}

uint32 PLUGIN_API ClientActionContextMenuTarget::addRef()
{
    return mReferences.fetch_add(1) + 1;
}

uint32 PLUGIN_API ClientActionContextMenuTarget::release()
{
    return releaseCountedObject(mReferences, this);
}

tresult PLUGIN_API ClientActionContextMenuTarget::executeMenuItem(int32)
{
    const ParamID id = mParameterId;
    const int32_t action = mActionId;
    // Only copies are captured, so posted work never touches this target, which may already be
    // deleted when the work runs.
    onMainThread(mInstance, [id, action](Vst3PluginInstance& instance) {
        instance.invokeParameterMenuItemAction(id, action);
    });
    return kResultOk;
}

// ---- The builder -------------------------------------------------------------------------------

void Vst3ParameterContextMenuBuilder::copyName(const String& name, String128 out)
{
    // Zeroing all 128 units leaves the terminator and every unused unit at 0.
    std::memset(out, 0, sizeof(String128));
    const std::u16string text = name.toUtf16();
    // Stopping at 127 keeps out[127] zero. A 200-unit name keeps its first 127 units, and an
    // embedded zero ends the copy early.
    for (size_t i = 0; i < text.size() && i < 127; ++i) {
        if (text[i] == 0)
            break;
        out[i] = static_cast<TChar>(text[i]);
    }
}

void Vst3ParameterContextMenuBuilder::addEngineEntry(const String& name, int32_t flags, int32_t actionId)
{
    Vst3ParameterContextMenu::Item item{};
    copyName(name, item.name);
    // The tag is never read back: executeMenuItem ignores it and uses mActionId.
    item.tag = 0;
    item.flags = flags;
    // The target starts at count 1. addItem raises it to 2, and the release below brings it back
    // to 1. If the menu is full, addItem takes no reference, so the release deletes the target.
    auto* target = new ClientActionContextMenuTarget(mInstance, mMenu.getParameterId(), actionId);
    mMenu.addItem(item, target);
    target->release();  // the menu holds the only reference now
}

void Vst3ParameterContextMenuBuilder::visitAction(ActionContextMenuItemInfo& item)
{
    addEngineEntry(item.name, item.enabled ? 0 : IContextMenuItem::kIsDisabled, item.id);
}

void Vst3ParameterContextMenuBuilder::visitToggle(ToggleContextMenuItemInfo& item)
{
    int32_t flags = item.enabled ? 0 : IContextMenuItem::kIsDisabled;
    if (item.checked)
        flags |= IContextMenuItem::kIsChecked;
    addEngineEntry(item.name, flags, item.id);
}

void Vst3ParameterContextMenuBuilder::visitSeparator(SeparatorContextMenuItemInfo&)
{
    Vst3ParameterContextMenu::Item item{};
    // A separator has an empty name and no target.
    item.flags = IContextMenuItem::kIsSeparator;
    mMenu.addItem(item, nullptr);
}

void Vst3ParameterContextMenuBuilder::visitTitle(TitleContextMenuItemInfo& item)
{
    // A title is a named separator, not a disabled entry.
    Vst3ParameterContextMenu::Item entry{};
    copyName(item.name, entry.name);
    entry.flags = IContextMenuItem::kIsSeparator;
    mMenu.addItem(entry, nullptr);
}

// ---- The instance's operations -----------------------------------------------------------------

namespace {

IContextMenu* buildParameterContextMenu(Vst3PluginInstance& instance, ParamID id)
{
    // The caller receives this menu with its initial count of 1.
    auto* menu = new Vst3ParameterContextMenu(instance, id);
    // An unknown parameter gets a menu without engine entries; nothing is asked.
    if (instance.findParameterById(id) == nullptr)
        return menu;
    // A null answer leaves the menu empty but still returns it.
    SmartPtr<ContextMenuInfo> info = instance.requestParameterContextMenu(id);
    if (info) {
        Vst3ParameterContextMenuBuilder builder(instance, *menu);
        for (const SmartPtr<ContextMenuItemInfo>& item : info->items) {
            // Null entries in the engine's list are skipped.
            if (item)
                item->accept(builder);
        }
    }
    return menu;
}

}  // namespace

IContextMenu* Vst3PluginInstance::createParameterContextMenu(ParamID id)
{
    // Any exception ends in nullptr.
    try {
        if (host == nullptr)
            return nullptr;
        if (host->isMainThread())
            return getActivationState() == ShutDown ? nullptr : buildParameterContextMenu(*this, id);

        // A plug-in thread: the main thread builds the menu. The hand-over is shared, so a
        // caller that gave up leaves nothing dangling; a menu built after that is released there.
        struct HandOver
        {
            base::core::Semaphore done{0};
            std::mutex mutex;
            IContextMenu* menu = nullptr;
            bool abandoned = false;
        };
        // An instance whose last reference is going gets no menu (it must not be revived).
        SmartPtr<Vst3PluginInstance> self = SmartPtr<Vst3PluginInstance>::whileReferenced(this);
        if (!self)
            return nullptr;
        auto handOver = std::make_shared<HandOver>();
        // The posted work shares ownership of handOver, so the object outlives a caller that
        // stopped waiting.
        host->asyncExecFunction([self, id, handOver] {
            IContextMenu* menu = nullptr;
            if (self->getActivationState() != ShutDown)
                menu = buildParameterContextMenu(*self, id);
            {
                std::lock_guard<std::mutex> lock(handOver->mutex);
                // If the caller is still waiting, the menu moves into the hand-over; otherwise it
                // stays in menu and is released below, on the main thread.
                if (!handOver->abandoned) {
                    handOver->menu = menu;
                    menu = nullptr;
                }
            }
            if (menu != nullptr)
                menu->release();
            // This is signalled after the lock is dropped, so a waiter woken here always finds
            // menu already stored.
            handOver->done.release();
        });
        const bool built = handOver->done.acquire(host->getOffMainThreadContextMenuWaitMillis());
        // The lock is taken even after a timeout. If the main thread stored the menu between the
        // timeout and this lock, that menu is returned even though built is false. Otherwise
        // abandoned makes the main thread release its menu.
        std::lock_guard<std::mutex> lock(handOver->mutex);
        if (!built) {
            handOver->abandoned = true;
            logError(String("VST 3: gave up waiting for the main thread to build a parameter context menu"));
        }
        IContextMenu* menu = handOver->menu;
        handOver->menu = nullptr;
        return menu;
    } catch (...) {
        return nullptr;
    }
}

void Vst3PluginInstance::invokeDebugAction(const String& action)
{
    // Only these two debug actions are handled here; any other action goes to the base class.
    const bool show = action.compare("show-first-param-context-menu") == 0;
    const bool invoke = action.compare("invoke-first-item-in-first-param-context-menu") == 0;
    if (!show && !invoke) {
        PluginInstance::invokeDebugAction(action);
        return;
    }
    // Without parameters, or a first item without a target, the action does nothing.
    if (getParameters().empty() || !getParameters().front())
        return;
    const ParamID id = static_cast<ParamID>(getParameters().front()->id);
    IContextMenu* menu = createParameterContextMenu(id);
    if (menu == nullptr)
        return;
    if (show) {
        // popup does not wait, so the menu can be released straight after it.
        menu->popup(0, 0);
    } else if (menu->getItemCount() > 0) {
        IContextMenu::Item item{};
        IContextMenuTarget* target = nullptr;
        // Item 0 is the first engine entry or a plug-in item. A separator or title has a null
        // target and runs nothing.
        if (menu->getItem(0, item, &target) == kResultOk && target != nullptr)
            vst3Call([&] { return target->executeMenuItem(item.tag); });
    }
    // This drops the reference from createParameterContextMenu. When it is the last one, the
    // destructor sends the -1 notification.
    menu->release();
}
