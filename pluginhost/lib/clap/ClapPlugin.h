#pragma once

// ClapPlugin: one loaded CLAP module file (".clap"). Loads the module, initialises its
// clap_entry, keeps the factories the system uses, lists the plug-in ids of the module and
// builds their metadata records.
//
// Ownership: counted (SmartPtr) like every Plugin. The factory pointers belong to the module
// and stay valid until the entry's deinit. The module is de-initialised and freed exactly once,
// by terminate() and unload() of the module registry or else by the destructor. An entry whose
// init answered false is never de-initialised (the CLAP rule: deinit only after a successful
// init).
//
// Threads: the host's main thread in the host program (the thread of a tool action there);
// nothing here is shared between threads.

#include <cstdint>
#include <vector>

#include "clap/abi/Entry.h"
#include "clap/abi/Plugin.h"
#include "clap/abi/PluginFactory.h"
#include "plugin/ModuleFilePlugin.h"

class PluginHost;

class ClapPlugin : public ModuleFilePlugin
{
public:
    // Stores host (may be null for tool actions, not owned) and path; loads nothing yet.
    ClapPlugin(PluginHost* host, const base::core::String& path);
    ~ClapPlugin() override;

    // Loads the module and initialises its entry, then asks for the factories. Throws
    // NotAPluginException without a "clap_entry" export (the module stays loaded until the
    // object goes), PluginException when init answers false (the module is freed first), and
    // the loader's PluginException otherwise.
    void load();

    // Calls the entry's deinit once, when the entry was initialised.
    void terminate() override;
    // Frees the module.
    void unload() override;
    // Creates and initialises an instance (ClapPluginInstance::create); an empty id takes the
    // module's first listed plug-in. Throws PluginException without a usable plug-in factory
    // and for every creation failure.
    void createInstance(base::core::SmartPtr<PluginInstance>& out, int32_t instanceId,
                        const base::core::String& pluginId, int32_t sampleRate, int32_t blockSize,
                        bool realtime, int32_t channelPurpose, const base::core::String& creationTextA,
                        const base::core::String& creationTextB) override;
    using ModuleFilePlugin::listPluginIds;
    // Appends the id of every usable descriptor (CLAP major version 1 or later, id set);
    // answers whether the module has a usable plug-in factory. Skipped old versions are logged.
    bool listPluginIds(std::vector<base::core::String>& ids) override;
    // The record of the first usable descriptor whose id equals pluginId exactly, or null.
    base::core::SmartPtr<PluginMetadata> scanMetadata(const base::core::String& pluginId) override;

    const clap_plugin_entry* getEntry() const { return mEntry; }
    const clap_plugin_factory* getPluginFactory() const { return mPluginFactory; }
    const void* getInvalidationFactory() const { return mInvalidationFactory; }
    const void* getPresetDiscoveryFactory() const { return mPresetDiscoveryFactory; }
    const void* getStateConverterFactory() const { return mStateConverterFactory; }

private:
    // The descriptor at index when it is usable; logs the skip of an old version.
    const clap_plugin_descriptor* usableDescriptor(uint32_t index) const;
    bool hasUsableFactory() const;
    // The factory's plug-in count, at most kMaxClapPluginsPerModule.
    uint32_t pluginCount() const;

    const clap_plugin_entry* mEntry = nullptr;
    const clap_plugin_factory* mPluginFactory = nullptr;
    const void* mInvalidationFactory = nullptr;
    const void* mPresetDiscoveryFactory = nullptr;
    const void* mStateConverterFactory = nullptr;
};

// The plug-in kinds named by a descriptor's features, in their order: "instrument" 1,
// "audio-effect" and "analyzer" 0, "note-effect" 2 (exact, case-sensitive; duplicates stay).
// Empty for a null descriptor or feature list.
std::vector<int32_t> clapFeaturesToPluginKind(const clap_plugin_descriptor* descriptor);
