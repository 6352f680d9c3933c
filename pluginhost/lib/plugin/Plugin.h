#pragma once

// Plugin: one loaded plug-in module file of one format. Each format subclasses it
// (Vst2Plugin, Vst3Plugin, ClapPlugin) and adds the module path, the module handle, the host
// that loaded it and its format's entry points and factories.
//
// Life of a module: its format's PluginApi::loadPlugin builds it, loads the file through
// loadLibrary and initialises the entry point; PluginModuleRegistry marks it loaded when
// loadPlugin returns it and holds it while it is in use. When the last reference is dropped
// on the host's main thread and no instance lives, the object stays alive at count 0 as an
// unload candidate of the registry, which either revives it (the same format and path asked
// for again) or, 3001 ms or more later or at shutdown, calls terminate(), unload() and deletes
// it. Any other last release deletes the object at once through its format's destructor,
// without terminate() and unload(): a format's destructor frees the module if it still holds
// it. A module whose loading threw never joins the candidates (it lacks its entry points).
//
// Threads: the module operations on the host's main thread; the last release may happen on any
// thread (shouldDeleteWhenUnreferenced decides by thread). getFileName and loadLibrary have no
// shared state.

#include <atomic>
#include <cstdint>
#include <vector>

#include "base/core/Object.h"
#include "base/core/SmartPtr.h"
#include "base/core/String.h"
#include "plugin/DynamicLibrary.h"

class PluginApi;
class PluginInstance;
class PluginMetadata;

class Plugin : public base::core::Object
{
public:
    Plugin() = default;
    Plugin(const Plugin&) = delete;
    Plugin& operator=(const Plugin&) = delete;

    // The delayed-unload protocol, see above.
    bool shouldDeleteWhenUnreferenced() override;

    // Format shutdown of the module before it is freed (CLAP entry de-initialisation, VST 3
    // module exit function). The base does nothing.
    virtual void terminate() {}
    // Frees the module.
    virtual void unload() = 0;
    // Creates and sets up an instance of the plug-in pluginId of this module. The two texts
    // are handed on to the PluginInstance constructor unchanged.
    virtual void createInstance(base::core::SmartPtr<PluginInstance>& out, int32_t instanceId,
                                const base::core::String& pluginId, int32_t sampleRate,
                                int32_t blockSize, bool realtime, int32_t channelPurpose,
                                const base::core::String& creationTextA,
                                const base::core::String& creationTextB) = 0;
    // Ids of all plug-ins inside the module.
    virtual std::vector<base::core::String> listPluginIds() = 0;
    // Appends the ids of all plug-ins inside the module; answers whether the module lists its
    // plug-ins itself (every format but a plain VST 2 module, which is one plug-in).
    virtual bool listPluginIds(std::vector<base::core::String>& ids)
    {
        std::vector<base::core::String> listed = listPluginIds();
        ids.insert(ids.end(), listed.begin(), listed.end());
        return true;
    }
    // The module path that PluginApi::loadPlugin received.
    virtual base::core::String getPath() const = 0;
    // The format singleton.
    virtual PluginApi* getApi() const = 0;
    // The metadata record of one plug-in id of this module.
    virtual base::core::SmartPtr<PluginMetadata> scanMetadata(const base::core::String& pluginId) = 0;
    virtual DynamicLibrary::Handle getModuleHandle() const = 0;

    // The part of getPath() behind its last separator ('/' and '\' both count, the later one
    // wins); the whole path when it holds neither.
    base::core::String getFileName() const;

    // Loads a module file into the process and returns its handle, never null; throws the
    // designed PluginException (or subclass) otherwise. plugin only names the format in
    // messages (getApi()->getName()).
    static DynamicLibrary::Handle loadLibrary(const Plugin& plugin, const base::core::String& path);

    // Live instances created from this module (main thread changes it; read on release).
    int32_t getInstanceCount() const { return mInstanceCount.load(); }
    void incrementInstanceCount() { mInstanceCount.fetch_add(1); }
    void decrementInstanceCount() { mInstanceCount.fetch_sub(1); }

    // Milliseconds of system time (see base::core::System::getTimeMillis) at which the last
    // reference was dropped on the main thread; 0 while in use. Main thread only.
    int64_t getReleaseTime() const { return mReleaseTime; }
    void setReleaseTime(int64_t millis) { mReleaseTime = millis; }

    // Set by PluginModuleRegistry once loadPlugin has handed the module out complete; a module
    // that never got here is deleted at once on its last release.
    bool isLoadCompleted() const { return mLoadCompleted.load(); }
    void markLoadCompleted() { mLoadCompleted.store(true); }

private:
    std::atomic<int32_t> mInstanceCount{0};
    int64_t mReleaseTime = 0;
    std::atomic<bool> mLoadCompleted{false};
};
