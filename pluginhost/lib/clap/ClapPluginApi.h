#pragma once

// ClapPluginApi: the CLAP format of the plug-in model, a process-wide singleton without state.
// loadPlugin builds a ClapPlugin for a ".clap" module file and loads it.
//
// The singleton is put into the CLAP slot of PluginApi by registerClapFormat() when the host
// program starts.
//
// Threads: getInstance and the queries from any thread; loadPlugin on the host's main thread
// (or the thread of a tool action).

#include "plugin/PluginApi.h"

class ClapPluginApi : public PluginApi
{
public:
    static ClapPluginApi& getInstance();

    PluginApiType getType() const override { return PLUGIN_API_CLAP; }
    base::core::String getName() const override;
    // A new ClapPlugin with its module loaded and initialised. Failures of ClapPlugin::load
    // pass out unchanged; the half-built module is released first.
    base::core::SmartPtr<Plugin> loadPlugin(PluginHost* host, const base::core::String& path) override;
    // CLAP has no preset file ending of its own here.
    const char* getPresetExtension() const override { return nullptr; }

private:
    ClapPluginApi() = default;
};

// Registers the CLAP singleton in its format slot (start-up, main thread).
void registerClapFormat();
