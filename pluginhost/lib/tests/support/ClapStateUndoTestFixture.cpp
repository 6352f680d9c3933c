/*
 * Creates, queries and persists CLAP instances for the state and undo tests, keeping each loaded
 * module and each created instance in a list so that TearDown can end them. module() loads a path
 * once and reuses it, and create() builds and starts an instance on that module. The static
 * helpers reach the plug-in through its clap_plugin or clap_host tables, or round-trip its state
 * through in-memory streams.
 */
#include "support/ClapStateUndoTestFixture.h"

#include "base/core/MemoryInputStream.h"
#include "base/core/StdStringOutputStream.h"
#include "clap/abi/ext/Params.h"
#include "host/PluginHostProxyHandler.h"
#include "pluginhost/testplugins/clap/TestPluginModes.h"
#include "protocol/PluginHostResponse.h"

using base::core::SmartPtr;
using base::core::String;

void ClapStateUndoTestFixture::SetUp()
{
    InstanceTestFixture::SetUp();
}

void ClapStateUndoTestFixture::TearDown()
{
    // Instances are shut down before their modules are terminated; posted work runs in between, so
    // anything shutdown queued still finds its module loaded.
    for (auto& instance : instances)
        instance->shutDown();
    instances.clear();
    runPostedWork();
    for (auto& loaded : modules)
        loaded->terminate();
    modules.clear();
    InstanceTestFixture::TearDown();
}

ClapPlugin& ClapStateUndoTestFixture::module(const std::string& path)
{
    for (auto& loaded : modules) {
        // Matched on the exact path text, so one file under two spellings is loaded twice.
        if (loaded->getPath().toUtf8() == path)
            return *loaded;
    }
    SmartPtr<ClapPlugin> loaded(new ClapPlugin(&host(), String(path.c_str())));
    loaded->load();
    modules.push_back(loaded);
    return *loaded;
}

SmartPtr<ClapPluginInstance> ClapStateUndoTestFixture::create(const char* pluginId, const std::string& path)
{
    SmartPtr<PluginInstance> made;
    module(path).createInstance(made, 1, String(pluginId), 48000, 512, false, 0, String(), String());
    SmartPtr<ClapPluginInstance> instance(static_cast<ClapPluginInstance*>(made.get()));
    // Recorded before activation, so TearDown shuts it down even if a later step throws.
    instances.push_back(instance);
    instance->activate();
    instance->finishCreation(&handler());
    instance->startNotifications();
    // Drops the start-up notifications so a test's own reads begin with an empty queue.
    takeQueued();
    return instance;
}

bool ClapStateUndoTestFixture::hostOffers(ClapPluginInstance& instance, const char* extensionId)
{
    const clap_host* host = instance.getClapHost();
    return host->get_extension(host, extensionId) != nullptr;
}

const zelvor::testplugin::TestDriver* ClapStateUndoTestFixture::driver(ClapPluginInstance& instance)
{
    const clap_plugin* plugin = instance.getClapPlugin();
    return static_cast<const zelvor::testplugin::TestDriver*>(
        plugin->get_extension(plugin, zelvor::testplugin::kTestDriverExtension));
}

double ClapStateUndoTestFixture::gain(ClapPluginInstance& instance)
{
    const clap_plugin* plugin = instance.getClapPlugin();
    const auto* params = static_cast<const clap_plugin_params*>(plugin->get_extension(plugin, CLAP_EXT_PARAMS));
    // If the extension is missing or get_value fails, a non-fatal failure is added and the test
    // goes on with -1000.
    double value = -1000.0;
    if (params == nullptr || !params->get_value(plugin, zelvor::testplugin::kParamGain, &value))
        ADD_FAILURE() << "the plug-in did not tell its gain";
    return value;
}

std::string ClapStateUndoTestFixture::savedState(ClapPluginInstance& instance)
{
    std::string bytes;
    base::core::StdStringOutputStream out(bytes);
    instance.saveState(out);
    return bytes;
}

void ClapStateUndoTestFixture::loadState(ClapPluginInstance& instance, const std::string& bytes)
{
    base::core::MemoryInputStream in(bytes.data(), bytes.size());
    instance.loadState(in);
}
