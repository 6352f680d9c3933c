#pragma once

// ClapPluginApi: the CLAP format of the plug-in model, a process-wide singleton without state.
// loadPlugin builds a ClapPlugin for a ".clap" module file and loads it.
//
// The singleton is put into the CLAP slot of PluginApi by registerClapFormat() when the host
// program starts.
//
// Threads: getInstance and the queries from any thread; loadPlugin on the host's main thread
// (or the thread of a tool action).

#include "plugin/ModuleFormatApi.h"

class ClapPlugin;

class ClapPluginApi : public ModuleFormatApi<ClapPluginApi, ClapPlugin, PLUGIN_API_CLAP>
{
public:
    static constexpr const char* kName = "CLAP";

    // CLAP has no preset file ending of its own here.
    const char* getPresetExtension() const override { return nullptr; }

private:
    friend class ModuleFormatApi<ClapPluginApi, ClapPlugin, PLUGIN_API_CLAP>;
    // Defined beside ClapPlugin, which loadPlugin needs complete (see ModuleFormatApi.h).
    ClapPluginApi();
};

// Registers the CLAP singleton in its format slot (start-up, main thread).
void registerClapFormat();
