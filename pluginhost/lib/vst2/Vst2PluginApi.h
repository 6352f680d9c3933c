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

#include "plugin/PluginApi.h"

class Vst2PluginApi : public PluginApi
{
public:
    static Vst2PluginApi& getInstance();

    PluginApiType getType() const override { return PLUGIN_API_VST2; }
    // "VST 2.4", the name loader messages use.
    base::core::String getName() const override;
    // A new Vst2Plugin with its module loaded and its entry function found. Throws the loader's
    // PluginException, or NotAPluginException when the module exports neither entry.
    base::core::SmartPtr<Plugin> loadPlugin(PluginHost* host, const base::core::String& path) override;
    const char* getPresetExtension() const override { return "fxb"; }

private:
    Vst2PluginApi() = default;
};

// Registers the VST 2 singleton in its format slot (start-up, main thread).
void registerVst2Format();
