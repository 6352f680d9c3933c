#pragma once

// ModuleFormatApi: the body that the formats' PluginApi singletons share (ClapPluginApi,
// Vst3PluginApi, Vst2PluginApi). Format is the singleton's own class, which names the format in
// kName and declares its constructor as the one thing defined beside its Module; Module is the
// format's Plugin class, made from the host and the path and loaded by its load().
//
//   class ClapPluginApi : public ModuleFormatApi<ClapPluginApi, ClapPlugin, PLUGIN_API_CLAP> ...
//
// Format's constructor is defined in the format's source file, where Module is complete: the
// singleton's virtual table, which holds loadPlugin, is made there, so the many users of
// getInstance need only the format's header.
//
// Threads: getInstance and the queries from any thread; loadPlugin on the host's main thread
// (or the thread of a tool action).

#include "base/core/SmartPtr.h"
#include "base/core/String.h"
#include "plugin/PluginApi.h"

class Plugin;
class PluginHost;

template <class Format, class Module, PluginApiType Type>
class ModuleFormatApi : public PluginApi
{
public:
    static Format& getInstance()
    {
        // Never destroyed: plug-in modules may still point at it while the process ends.
        static Format* const instance = new Format();
        return *instance;
    }

    PluginApiType getType() const override { return Type; }
    // Format::kName ("CLAP", "VST 3", "VST 2.4"), the name loader messages use.
    base::core::String getName() const override { return base::core::String(Format::kName); }
    // A new Module with its file loaded. What Module::load throws passes out unchanged; the
    // half-built module is released first.
    base::core::SmartPtr<Plugin> loadPlugin(PluginHost* host, const base::core::String& path) override
    {
        base::core::SmartPtr<Module> plugin(new Module(host, path));
        plugin->load();  // throws; the reference above drops the half-built module
        return base::core::SmartPtr<Plugin>(plugin.get());
    }

protected:
    ModuleFormatApi() = default;
};
