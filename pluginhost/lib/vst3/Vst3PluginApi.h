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

class Vst3Plugin;

class Vst3PluginApi : public ModuleFormatApi<Vst3PluginApi, Vst3Plugin, PLUGIN_API_VST3>
{
public:
    static constexpr const char* kName = "VST 3";

    const char* getPresetExtension() const override { return "vstpreset"; }

private:
    friend class ModuleFormatApi<Vst3PluginApi, Vst3Plugin, PLUGIN_API_VST3>;
    // Defined beside Vst3Plugin, which loadPlugin needs complete (see ModuleFormatApi.h).
    Vst3PluginApi();
};

// Registers the VST 3 singleton in its format slot (start-up, main thread).
void registerVst3Format();
