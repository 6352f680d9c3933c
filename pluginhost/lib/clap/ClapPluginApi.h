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

class ClapPluginApi : public ModuleFormatApi<ClapPluginApi, PLUGIN_API_CLAP>
{
public:
    static constexpr const char* kName = "CLAP";

    // CLAP has no preset file ending of its own here.
    const char* getPresetExtension() const override { return nullptr; }

    // Defined beside ClapPlugin, which it builds (see ModuleFormatApi.h).
    base::core::SmartPtr<Plugin> loadPlugin(PluginHost* host,
                                            const base::core::String& path) override;

private:
    friend class ModuleFormatApi<ClapPluginApi, PLUGIN_API_CLAP>;
    ClapPluginApi() = default;
};

// Registers the CLAP singleton in its format slot (start-up, main thread).
void registerClapFormat();
