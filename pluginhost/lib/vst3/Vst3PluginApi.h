#pragma once

// Vst3PluginApi: the VST 3 format of the plug-in model, a process-wide singleton without state.
// loadPlugin builds a Vst3Plugin for a ".vst3" bundle and loads its module.
//
// The singleton is put into the VST 3 slot of PluginApi by registerVst3Format() when the host
// program starts.
//
// Threads: getInstance and the queries from any thread; loadPlugin on the host's main thread
// (or the thread of a tool action).

#include "plugin/ModuleFormatApi.h"

class Vst3PluginApi : public ModuleFormatApi<Vst3PluginApi, PLUGIN_API_VST3>
{
public:
    static constexpr const char* kName = "VST 3";

    const char* getPresetExtension() const override { return "vstpreset"; }

    // Defined beside Vst3Plugin, which it builds (see ModuleFormatApi.h).
    base::core::SmartPtr<Plugin> loadPlugin(PluginHost* host,
                                            const base::core::String& path) override;

private:
    friend class ModuleFormatApi<Vst3PluginApi, PLUGIN_API_VST3>;
    Vst3PluginApi() = default;
};

// Registers the VST 3 singleton in its format slot (start-up, main thread).
void registerVst3Format();
