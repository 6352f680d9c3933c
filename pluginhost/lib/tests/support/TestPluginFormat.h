#pragma once

// The tests' own plug-in format: TestPluginApi (a format singleton the tests register in a slot
// and clear again) and TestPlugin (a "module" that loads no file and creates TestPluginInstance
// objects). Together with TestPluginInstance they stand where CLAP, VST 3 and VST 2 stand, so
// the format-independent instance code is tested before any real format exists.
//
// Threads: the host's main thread, as the real formats.

#include <vector>

#include "plugin/Plugin.h"
#include "plugin/PluginApi.h"
#include "support/TestPluginInstance.h"

class TestPluginApi : public PluginApi
{
public:
    explicit TestPluginApi(PluginApiType type = PLUGIN_API_CLAP) : mType(type) {}

    PluginApiType getType() const override { return mType; }
    base::core::String getName() const override { return "Test format"; }
    base::core::SmartPtr<Plugin> loadPlugin(PluginHost* host,
                                            const base::core::String& path) override;
    const char* getPresetExtension() const override { return "testpreset"; }

    // Instances that the next createInstance calls hand out are scripted by this function.
    std::function<void(TestPluginInstance&)> script;
    // The instance created last.
    base::core::SmartPtr<TestPluginInstance> lastInstance;
    // When set, loadPlugin builds the module and then fails as a file without entry point
    // would (PluginException "Not a plug-in file"), dropping the half-built module.
    bool failLoad = false;
    // Modules built by loadPlugin so far (also those whose load then failed).
    int32_t loads = 0;

private:
    PluginApiType mType;
};

class TestPlugin : public Plugin
{
public:
    TestPlugin(TestPluginApi& api, PluginHost* host, const base::core::String& path)
        : mApi(api), mHost(host), mPath(path)
    {
    }

    void unload() override {}
    void createInstance(base::core::SmartPtr<PluginInstance>& out, int32_t instanceId,
                        const base::core::String& pluginId, int32_t sampleRate,
                        int32_t blockSize, bool realtime, int32_t channelPurpose,
                        const base::core::String& creationTextA,
                        const base::core::String& creationTextB) override;
    std::vector<base::core::String> listPluginIds() override { return {"test.plugin"}; }
    base::core::String getPath() const override { return mPath; }
    PluginApi* getApi() const override { return &mApi; }
    base::core::SmartPtr<PluginMetadata> scanMetadata(const base::core::String&) override;
    DynamicLibrary::Handle getModuleHandle() const override { return nullptr; }

private:
    TestPluginApi& mApi;
    PluginHost* mHost;
    base::core::String mPath;
};
