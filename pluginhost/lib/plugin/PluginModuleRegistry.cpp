#include "plugin/PluginModuleRegistry.h"

#include <algorithm>
#include <utility>

#include "base/core/Log.h"
#include "base/core/StringBuilder.h"
#include "base/core/System.h"
#include "base/core/Thread.h"
#include "plugin/PluginApi.h"

namespace {

std::atomic<PluginModuleRegistry*> gCurrent{nullptr};

bool isModule(const Plugin& plugin, const PluginApi* api, const base::core::String& path)
{
    return plugin.getApi() == api && plugin.getPath() == path;
}

void logInfo(const char* text, const base::core::String& path)
{
    base::core::log(base::core::String(), base::core::LogSeverity::Info,
                    [&](base::core::StringBuilder& sb) { sb << text << path; });
}

}  // namespace

PluginModuleRegistry::PluginModuleRegistry(std::function<int64_t()> millisClock)
    : mClock(millisClock ? std::move(millisClock) : std::function<int64_t()>(&base::core::System::getTimeMillis)),
      mMainThreadId(base::core::Thread::getCurrentThreadId())
{
    PluginModuleRegistry* none = nullptr;
    gCurrent.compare_exchange_strong(none, this);
}

PluginModuleRegistry::~PluginModuleRegistry()
{
    // Still current while the modules are let go, so that the last releases land in the
    // candidates and are unloaded (terminate, unload) like at any other shutdown.
    unloadUnusedPlugins();
    mLoadedPlugins.clear();
    for (Plugin* plugin : std::exchange(mUnloadCandidates, {}))
        unloadAndDelete(plugin);
    PluginModuleRegistry* self = this;
    gCurrent.compare_exchange_strong(self, nullptr);
}

PluginModuleRegistry* PluginModuleRegistry::current()
{
    return gCurrent.load();
}

bool PluginModuleRegistry::isMainThread() const
{
    return base::core::Thread::getCurrentThreadId() == mMainThreadId;
}

Plugin* PluginModuleRegistry::findOrLoadPlugin(PluginHost* host, int32_t apiType,
                                               const base::core::String& path)
{
    PluginApi* api = &getPluginApiByType(apiType);
    for (const base::core::SmartPtr<Plugin>& plugin : mLoadedPlugins) {
        if (isModule(*plugin, api, path))
            return plugin.get();
    }
    for (auto it = mUnloadCandidates.begin(); it != mUnloadCandidates.end(); ++it) {
        Plugin* plugin = *it;
        if (isModule(*plugin, api, path)) {
            mLoadedPlugins.reserve(mLoadedPlugins.size() + 1);  // no failure after the erase
            mUnloadCandidates.erase(it);
            plugin->setReleaseTime(0);
            mLoadedPlugins.push_back(base::core::SmartPtr<Plugin>(plugin));
            return plugin;
        }
    }
    base::core::SmartPtr<Plugin> loaded = api->loadPlugin(host, path);
    if (loaded == nullptr)
        return nullptr;
    loaded->markLoadCompleted();
    mLoadedPlugins.push_back(loaded);
    return loaded.get();
}

void PluginModuleRegistry::addUnloadCandidate(Plugin& plugin)
{
    plugin.setReleaseTime(mClock());
    mUnloadCandidates.push_back(&plugin);
}

void PluginModuleRegistry::unloadUnusedPlugins()
{
    // Moving the unused modules out first keeps the walk simple: their releases below append
    // to the candidates, never to loadedPlugins.
    std::vector<base::core::SmartPtr<Plugin>> unused;
    std::vector<base::core::SmartPtr<Plugin>> inUse;
    for (base::core::SmartPtr<Plugin>& plugin : mLoadedPlugins)
        (plugin->getInstanceCount() != 0 ? inUse : unused).push_back(std::move(plugin));
    mLoadedPlugins = std::move(inUse);
    unused.clear();

    const std::vector<Plugin*> candidates = std::exchange(mUnloadCandidates, {});
    // Every module is terminated before the first one is freed: a module's shutdown may still
    // call into a library that another module loaded.
    for (Plugin* plugin : candidates) {
        logInfo("PluginHost: About to unload plugin ", plugin->getPath());
        plugin->terminate();
    }
    for (Plugin* plugin : candidates) {
        logInfo("PluginHost: Unloading plugin ", plugin->getPath());
        plugin->unload();
        plugin->onUnreferenced();
    }
}

void PluginModuleRegistry::unloadExpiredPlugins()
{
    if (mUnloadCandidates.empty())
        return;
    const int64_t now = mClock();
    size_t i = 0;
    while (i < mUnloadCandidates.size()) {
        Plugin* plugin = mUnloadCandidates[i];
        const uint64_t elapsed =
            static_cast<uint64_t>(now) - static_cast<uint64_t>(plugin->getReleaseTime());
        if (elapsed < UNLOAD_DELAY_MILLIS) {
            ++i;
            continue;
        }
        // Off the list first: terminate or unload may run code that releases other modules.
        mUnloadCandidates.erase(mUnloadCandidates.begin() + static_cast<std::ptrdiff_t>(i));
        unloadAndDelete(plugin);
    }
}

void PluginModuleRegistry::unloadAndDelete(Plugin* plugin)
{
    logInfo("PluginHost: Unloading plugin ", plugin->getPath());
    plugin->terminate();
    plugin->unload();
    delete plugin;
}
