#pragma once

// PluginModuleRegistry: the host's bookkeeping of loaded plug-in modules and their delayed
// unloading. PluginHost owns one and calls it from its main thread: findOrLoadPlugin when an
// instance or the metadata service asks for a module, unloadUnusedPlugins at shutdown,
// unloadExpiredPlugins from its 40 ms tick.
//
// loadedPlugins holds the modules in use (one reference each), in the order in which they were
// loaded or revived. unloadCandidates holds, without references, the modules whose last
// reference was dropped on the main thread (Plugin::shouldDeleteWhenUnreferenced hands them to
// the current registry); a candidate is revived when the same format and path are asked for
// again, or unloaded by the first tick that comes 3001 ms or more after its release, or at
// once by unloadUnusedPlugins. Time is read from an injected millisecond clock
// (base::core::System::getTimeMillis by default).
//
// One registry per process is the current one (the first constructed; cleared when it is
// destroyed): without it, a last release deletes a module at once.
//
// Threads: everything on the main thread, which is the constructing thread; isMainThread()
// and current() from any thread.

#include <atomic>
#include <cstdint>
#include <functional>
#include <vector>

#include "base/core/SmartPtr.h"
#include "base/core/String.h"
#include "plugin/Plugin.h"

class PluginHost;

class PluginModuleRegistry
{
public:
    // A candidate is unloaded once (now - releaseTime), as an unsigned number, reaches this.
    static constexpr uint64_t UNLOAD_DELAY_MILLIS = 3001;

    explicit PluginModuleRegistry(std::function<int64_t()> millisClock = {});
    // Unloads the candidates and releases the modules still held (those with live instances
    // are deleted when their last holder lets go).
    ~PluginModuleRegistry();
    PluginModuleRegistry(const PluginModuleRegistry&) = delete;
    PluginModuleRegistry& operator=(const PluginModuleRegistry&) = delete;

    static PluginModuleRegistry* current();

    // The module of this format and path: one in use, else a revived candidate, else newly
    // loaded through PluginApi::loadPlugin. An unknown type throws PluginException "Unknown
    // plugin API type: N"; loading failures pass on. The pointer stays valid while the module
    // is in loadedPlugins.
    Plugin* findOrLoadPlugin(PluginHost* host, int32_t apiType, const base::core::String& path);

    // Drops every module without instances and unloads every candidate at once: all are
    // terminated before the first one is freed.
    void unloadUnusedPlugins();

    // The tick's part: unloads the candidates released UNLOAD_DELAY_MILLIS or more ago (a clock
    // set back past a release time wraps around and unloads at once).
    void unloadExpiredPlugins();

    bool isMainThread() const;

    const std::vector<base::core::SmartPtr<Plugin>>& getLoadedPlugins() const { return mLoadedPlugins; }
    const std::vector<Plugin*>& getUnloadCandidates() const { return mUnloadCandidates; }

    // Called by Plugin::shouldDeleteWhenUnreferenced on the main thread: stamps the release
    // time and keeps the module as a candidate.
    void addUnloadCandidate(Plugin& plugin);

private:
    static void unloadAndDelete(Plugin* plugin);

    std::function<int64_t()> mClock;
    uint32_t mMainThreadId;
    std::vector<base::core::SmartPtr<Plugin>> mLoadedPlugins;
    std::vector<Plugin*> mUnloadCandidates;
};
