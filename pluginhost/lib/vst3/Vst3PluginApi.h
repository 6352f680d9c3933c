#pragma once

// Vst3PluginApi: the VST 3 format of the plug-in model, a process-wide singleton without state.
// loadPlugin builds a Vst3Plugin for a ".vst3" bundle and loads its module.
//
// The singleton is put into the VST 3 slot of PluginApi by registerVst3Format() when the host
// program starts.
//
// Threads: getInstance and the queries from any thread; loadPlugin on the host's main thread
// (or the thread of a tool action).

#include "plugin/PluginApi.h"

class Vst3PluginApi : public PluginApi
{
public:
    static Vst3PluginApi& getInstance();

    PluginApiType getType() const override { return PLUGIN_API_VST3; }
    base::core::String getName() const override;
    // A new Vst3Plugin with its module loaded and entered. Failures of Vst3Plugin::load pass out
    // unchanged; the half-built module is released (and left) first.
    base::core::SmartPtr<Plugin> loadPlugin(PluginHost* host, const base::core::String& path) override;
    const char* getPresetExtension() const override { return "vstpreset"; }

private:
    Vst3PluginApi() = default;
};

// Registers the VST 3 singleton in its format slot (start-up, main thread).
void registerVst3Format();
