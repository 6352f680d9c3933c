#pragma once

// Vst2PluginApi: the VST 2 format of the plug-in model, a process-wide singleton without state.
// loadPlugin builds a Vst2Plugin for a module file (".so" on Linux, ".dll" on Windows, ".vst")
// and loads it.
//
// The singleton is put into the VST 2 slot of PluginApi by registerVst2Format() when the host
// program starts.
//
// Threads: getInstance and the queries from any thread; loadPlugin on the host's main thread
// (or the thread of a tool action).

#include "plugin/ModuleFormatApi.h"

class Vst2PluginApi : public ModuleFormatApi<Vst2PluginApi, PLUGIN_API_VST2>
{
public:
    static constexpr const char* kName = "VST 2.4";

    const char* getPresetExtension() const override { return "fxb"; }

    // Defined beside Vst2Plugin, which it builds (see ModuleFormatApi.h).
    base::core::SmartPtr<Plugin> loadPlugin(PluginHost* host,
                                            const base::core::String& path) override;

private:
    friend class ModuleFormatApi<Vst2PluginApi, PLUGIN_API_VST2>;
    Vst2PluginApi() = default;
};

// Registers the VST 2 singleton in its format slot (start-up, main thread).
void registerVst2Format();
