// Context menus of a CLAP plug-in's parameters: the host extension "clap.context-menu/1" (also
// offered under its draft id "clap.context-menu.draft/0", same table). The plug-in asks the host
// to fill its menu builder with the engine's entries for a parameter (populate), to run one of
// those entries (perform) and to show the engine's own menu at a point of its editor (popup).
// Only parameter targets are served; the engine's answers come through PluginInstance's
// context-menu operations on the main thread.
//
// Threads: the plug-in may call from any thread. Each callback reports a call off the main
// thread and goes on: the work runs on the main thread and the calling thread waits for its
// answer (populate, popup) or does not wait (perform). Every callback is a noexcept boundary.

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <future>
#include <memory>

#include "base/core/StringBuilder.h"
#include "clap/ClapContextMenuItemInfoVisitor.h"
#include "clap/ClapPluginInstance.h"
#include "host/PluginHost.h"
#include "plugin/ContextMenuInfo.h"

using base::core::SmartPtr;
using base::core::String;
using base::core::StringBuilder;

namespace {

const clap_host_context_menu kContextMenuHostTable = {
    &ClapPluginInstance::clapContextMenuPopulate,
    &ClapPluginInstance::clapContextMenuPerform,
    &ClapPluginInstance::clapContextMenuCanPopup,
    &ClapPluginInstance::clapContextMenuPopup,
};

// Only an instance that lives in a host has a main thread and an engine to ask.
bool canServeMenus(const ClapPluginInstance& instance)
{
    return instance.getHost() != nullptr;
}

// Reports a call that did not come on the main thread, every time; true on the main thread.
bool checkContextMenuThread(ClapPluginInstance& instance, const char* name)
{
    return instance.checkMainThread(name);
}

// Runs step on the main thread (at once when already there) and waits for its answer. The
// posted work holds the instance. When the main loop is gone the work is released unrun; its
// promise then breaks and the wait ends with fallback instead of never. A main thread that does
// not come to the work in time (busy, or waiting for this very thread) ends the wait with
// fallback too; the work then runs later on its own (the step holds nothing of the caller's).
template <typename Result>
Result answerFromMainThread(ClapPluginInstance& instance, Result fallback,
                            std::function<Result(ClapPluginInstance&)> step)
{
    auto promise = std::make_shared<std::promise<Result>>();
    std::future<Result> answer = promise->get_future();
    SmartPtr<ClapPluginInstance> self(&instance);
    instance.getHost()->execOnMainThread([self, promise, step = std::move(step)] {
        try {
            promise->set_value(step(*self));
        } catch (...) {
            promise->set_exception(std::current_exception());
        }
    });
    const auto limit = std::chrono::milliseconds(instance.getHost()->getOffMainThreadContextMenuWaitMillis());
    if (answer.wait_for(limit) != std::future_status::ready) {
        instance.logError(String("CLAP: gave up waiting for the main thread to answer a context menu call"));
        return fallback;
    }
    try {
        return answer.get();
    } catch (...) {
        return fallback;
    }
}

bool isParameterTarget(const clap_context_menu_target* target)
{
    return target != nullptr && target->kind == CLAP_CONTEXT_MENU_TARGET_KIND_PARAM;
}

// Counts the populate calls of one instance in progress for as long as it lives.
class PopulateNesting
{
public:
    explicit PopulateNesting(std::atomic<int32_t>& depth) : mDepth(depth), mLevel(++depth) {}
    ~PopulateNesting() { --mDepth; }
    PopulateNesting(const PopulateNesting&) = delete;
    PopulateNesting& operator=(const PopulateNesting&) = delete;

    int32_t level() const { return mLevel; }

private:
    std::atomic<int32_t>& mDepth;
    const int32_t mLevel;
};

}  // namespace

const void* ClapPluginInstance::contextMenuHostExtension(const char* id)
{
    if (id == nullptr)
        return nullptr;
    if (std::strcmp(id, CLAP_EXT_CONTEXT_MENU) == 0 || std::strcmp(id, CLAP_EXT_CONTEXT_MENU_COMPAT) == 0)
        return &kContextMenuHostTable;
    return nullptr;
}

bool ClapPluginInstance::clapContextMenuPopulate(const clap_host* host, const clap_context_menu_target* target,
                                                 const clap_context_menu_builder* builder) noexcept
{
    return hostCallback(host, false, [target, builder](ClapPluginInstance& instance) {
        if (!canServeMenus(instance))
            return false;
        checkContextMenuThread(instance, "clap_host_context_menu.populate");
        // A null target is the global menu, which the host does not serve.
        if (!isParameterTarget(target))
            return false;
        // A builder whose add_item asks for the menu again would nest populate calls, each
        // waiting for the engine, until the stack runs out.
        PopulateNesting nesting(instance.contextMenuPopulateDepth);
        if (nesting.level() > kMaxContextMenuPopulateNesting) {
            instance.reportMisbehaviour(instance.contextMenuNestingReported,
                                        "Plugin called clap_host_context_menu.populate() from inside populate");
            return false;
        }
        const clap_id parameterId = target->id;
        SmartPtr<ContextMenuInfo> menu = answerFromMainThread<SmartPtr<ContextMenuInfo>>(
            instance, nullptr,
            [parameterId](ClapPluginInstance& self) { return self.requestParameterContextMenu(parameterId); });
        if (menu) {
            ClapContextMenuItemInfoVisitor visitor(builder);
            for (const SmartPtr<ContextMenuItemInfo>& item : menu->items) {
                if (item)
                    item->accept(visitor);
            }
        }
        return true;
    });
}

bool ClapPluginInstance::clapContextMenuPerform(const clap_host* host, const clap_context_menu_target* target,
                                                clap_id actionId) noexcept
{
    return hostCallback(host, true, [target, actionId](ClapPluginInstance& instance) {
        if (!canServeMenus(instance))
            return true;
        checkContextMenuThread(instance, "clap_host_context_menu.perform");
        // A null target is the global menu: it holds no entry of the engine's.
        if (target == nullptr)
            return true;
        const clap_id parameterId = target->id;
        const int32_t engineActionId = static_cast<int32_t>(actionId);
        SmartPtr<ClapPluginInstance> self(&instance);
        instance.getHost()->execOnMainThread([self, parameterId, engineActionId] {
            self->invokeParameterMenuItemAction(parameterId, engineActionId);
        });
        return true;
    });
}

bool ClapPluginInstance::clapContextMenuCanPopup(const clap_host* host) noexcept
{
    return hostCallback(host, true, [](ClapPluginInstance& instance) {
        if (canServeMenus(instance))
            checkContextMenuThread(instance, "clap_host_context_menu.can_popup");
        return true;
    });
}

bool ClapPluginInstance::clapContextMenuPopup(const clap_host* host, const clap_context_menu_target* target,
                                              int32_t /*screenIndex*/, int32_t x, int32_t y) noexcept
{
    return hostCallback(host, false, [target, x, y](ClapPluginInstance& instance) {
        if (!canServeMenus(instance))
            return false;
        checkContextMenuThread(instance, "clap_host_context_menu.popup");
        if (!isParameterTarget(target))
            return false;
        const clap_id parameterId = target->id;
        return answerFromMainThread<bool>(instance, false, [parameterId, x, y](ClapPluginInstance& self) {
            return self.showParameterContextMenu(parameterId, x, y);
        });
    });
}
