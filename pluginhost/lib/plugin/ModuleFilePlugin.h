#pragma once

// ModuleFilePlugin: what the formats' Plugin classes share (ClapPlugin, Vst3Plugin): the path
// and the host the module was made for, the handle of the module file the format's load opens,
// the format singleton, and the id list built from the format's listPluginIds(ids).
//
// Ownership: as Plugin. The host is not owned (null for tool actions that load a module on their
// own); the format singleton lives for the whole process.
//
// Threads: as Plugin. Path, host and format never change; the handle is written only by the
// format's load and unload on the host's main thread.

#include <vector>

#include "base/core/String.h"
#include "plugin/DynamicLibrary.h"
#include "plugin/Plugin.h"

class PluginApi;
class PluginHost;

class ModuleFilePlugin : public Plugin
{
public:
    base::core::String getPath() const override { return mPath; }
    PluginApi* getApi() const override { return &mApi; }
    DynamicLibrary::Handle getModuleHandle() const override { return mModuleHandle; }
    PluginHost* getHost() const { return mHost; }

    // The ids that listPluginIds(ids) appends, as a new list.
    std::vector<base::core::String> listPluginIds() override;
    using Plugin::listPluginIds;

protected:
    // Stores what it is given; loads nothing.
    ModuleFilePlugin(PluginApi& api, PluginHost* host, const base::core::String& path)
        : mPath(path), mHost(host), mApi(api)
    {
    }

    const base::core::String mPath;
    PluginHost* const mHost;
    // Set by the format's load, cleared by its unload (and on a failed load).
    DynamicLibrary::Handle mModuleHandle = nullptr;

private:
    PluginApi& mApi;
};
