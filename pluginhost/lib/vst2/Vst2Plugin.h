#pragma once

// Vst2Plugin: one loaded VST 2 module file. Finds the entry function ("VSTPluginMain", else
// "main" as older modules and Debian's plug-ins export it), lists the plug-ins inside the module
// (one, or several for a shell plug-in), creates instances and builds their metadata records.
//
// Listing a non-shell module creates an effect, which is kept and handed to the next instance
// created (so listing and then creating calls the entry function once). A kept effect that no
// instance takes is closed (effClose) when another listing replaces it and when the module goes.
// A shell's listing effect is closed as soon as its ids are read.
//
// Ownership: counted like every Plugin. The module is freed by unload() of the module registry or
// else by the destructor; a kept effect is closed first.
//
// Threads: the host's main thread (the thread of a tool action); the shell id the entry function
// reads (Vst2PluginInstance::setCurrentShellId) relies on that.

#include <cstdint>
#include <vector>

#include "plugin/Plugin.h"
#include "vst2/abi/Vst2Abi.h"

class PluginHost;

class Vst2Plugin : public Plugin
{
public:
    // One entry of a module's listing: the plug-in id (signed decimal unique id) and, for a
    // shell's sub-plug-ins, the name the shell gave (empty otherwise).
    struct ListedPlugin
    {
        base::core::String id;
        base::core::String name;
    };

    Vst2Plugin(PluginHost* host, const base::core::String& path);
    ~Vst2Plugin() override;

    // Loads the module and finds its entry. Throws the loader's PluginException, or
    // NotAPluginException ("Not a plug-in file") without either entry.
    void load();
    // Closes a kept effect, then frees the module.
    void unload() override;

    void createInstance(base::core::SmartPtr<PluginInstance>& out, int32_t instanceId,
                        const base::core::String& pluginId, int32_t sampleRate, int32_t blockSize,
                        bool realtime, int32_t channelPurpose, const base::core::String& creationTextA,
                        const base::core::String& creationTextB) override;
    std::vector<base::core::String> listPluginIds() override;
    // Appends the ids of the module's plug-ins; answers whether the module is a shell (category
    // 10). Throws PluginException "createAEffectInstance returned NULL" when the entry gives no
    // effect.
    bool listPluginIds(std::vector<base::core::String>& ids) override;
    // The same with the names a shell gives its sub-plug-ins (for the metadata tools).
    bool listPlugins(std::vector<ListedPlugin>& plugins);
    base::core::String getPath() const override { return mPath; }
    PluginApi* getApi() const override;
    // A Vst2PluginMetadata from a short-lived instance (never activated); throws what creation
    // throws (NumberFormatException for an id that is not a number).
    base::core::SmartPtr<PluginMetadata> scanMetadata(const base::core::String& pluginId) override;
    DynamicLibrary::Handle getModuleHandle() const override { return mModuleHandle; }

    PluginHost* getHost() const { return mHost; }
    vst2::EntryProc getEntry() const { return mEntry; }
    // Calls the entry function with the host callback; the effect, or null when the entry gave
    // none, gave one with a wrong magic or threw.
    vst2::AEffect* callEntry() const;
    // Hands the kept effect over (null when none); the caller owns it from then on.
    vst2::AEffect* takeKeptEffect();

private:
    void closeKeptEffect();

    base::core::String mPath;
    DynamicLibrary::Handle mModuleHandle = nullptr;
    PluginHost* mHost;
    vst2::EntryProc mEntry = nullptr;
    vst2::AEffect* mKeptEffect = nullptr;
};
