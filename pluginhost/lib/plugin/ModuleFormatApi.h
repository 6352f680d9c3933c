#pragma once

// ModuleFormatApi: the body that the formats' PluginApi singletons share (ClapPluginApi,
// Vst3PluginApi, Vst2PluginApi). Format is the singleton's own class, which names the format in
// kName; Type is its slot.
//
//   class ClapPluginApi : public ModuleFormatApi<ClapPluginApi, PLUGIN_API_CLAP> ...
//
// Every virtual member defined here needs only what this header and Format's header declare:
// C++ leaves open in which units a class template's virtual members are instantiated (clang
// instantiates them wherever the class is used, g++ where its virtual table is emitted), so none
// of them may need a type that users of getInstance see only declared. loadPlugin, which must
// build the format's Plugin class, is therefore each format's own override, defined in the
// format's source file beside its Plugin class with loadModulePlugin below.
//
// Threads: getInstance and the queries from any thread; loadPlugin on the host's main thread
// (or the thread of a tool action).

#include "base/core/SmartPtr.h"
#include "base/core/String.h"
#include "plugin/PluginApi.h"

class Plugin;
class PluginHost;

template <class Format, PluginApiType Type>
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

protected:
    ModuleFormatApi() = default;
};

// The body of each format's loadPlugin: a new Module (the format's Plugin class) with its file
// loaded. What Module::load throws passes out unchanged; the half-built module is released
// first. Used only where Module is complete.
template <class Module>
base::core::SmartPtr<Plugin> loadModulePlugin(PluginHost* host, const base::core::String& path)
{
    base::core::SmartPtr<Module> plugin(new Module(host, path));
    plugin->load();  // throws; the reference above drops the half-built module
    return base::core::SmartPtr<Plugin>(plugin.get());
}
