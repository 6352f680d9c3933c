/*
 * Builds the test format's modules and instances: loadPlugin counts each TestPlugin it builds, and
 * createInstance hands out a TestPluginInstance only for the id "test.plugin", shaped by the API's
 * script and kept as lastInstance.
 */
#include "support/TestPluginFormat.h"

#include "plugin/PluginException.h"
#include "plugin/PluginMetadata.h"

using base::core::SmartPtr;
using base::core::String;

SmartPtr<Plugin> TestPluginApi::loadPlugin(PluginHost* host, const String& path)
{
    // Built and counted before failLoad is checked, so loads counts failed loads too.
    SmartPtr<Plugin> plugin(new TestPlugin(*this, host, path));
    ++loads;
    if (failLoad)
        throw NotAPluginException();
    return plugin;
}

void TestPlugin::createInstance(SmartPtr<PluginInstance>& out, int32_t instanceId,
                                const String& pluginId, int32_t sampleRate, int32_t blockSize,
                                bool realtime, int32_t, const String&, const String&)
{
    if (pluginId != String("test.plugin"))
        throw TestFormatException("No plug-in with that id in the test module");
    SmartPtr<TestPluginInstance> instance(
        new TestPluginInstance(mHost, instanceId, SmartPtr<Plugin>(this), sampleRate, blockSize,
                               realtime));
    // The script runs before initNamesAndQuirks, so that call sees the scripted instance.
    if (mApi.script)
        mApi.script(*instance);
    instance->initNamesAndQuirks();
    mApi.lastInstance = instance;
    out = instance;
}

SmartPtr<PluginMetadata> TestPlugin::scanMetadata(const String&)
{
    return nullptr;
}
