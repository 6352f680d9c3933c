// Key names of a CLAP instance of the project's test plug-in: one getKeyName lookup after the
// scan, and the whole DefineKeyNamesNotification (16 channels x 128 keys) the engine gets, for a
// drum map named on every channel (two map lookups per key) and a single catch-all name (four).
// Report the median (--benchmark_repetitions=N).

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "base/core/SmartPtr.h"
#include "base/core/String.h"
#include "clap/ClapPlugin.h"
#include "clap/ClapPluginInstance.h"
#include "host/PluginHost.h"
#include "host/PluginHostProxyHandler.h"
#include "pluginhost/testplugins/clap/TestPluginModes.h"
#include "pluginhost/testplugins/clap/TestPluginProbe.h"
#include "protocol/PluginHostNotification.h"
#include "protocol/PluginHostRequest.h"

namespace {

using base::core::SmartPtr;
using base::core::String;

// Drops every batch: the benchmark only builds the notifications.
class DroppingHandler : public PluginHostProxyHandler
{
public:
    // The base handler receives the host, while this subclass only overrides sending.
    explicit DroppingHandler(PluginHost& host) : PluginHostProxyHandler(host) {}
    // Responses are discarded, so the benchmark measures building them and not delivering them.
    void sendResponses(const ResponseQueue&) override {}
    void shutdown() override {}
};

struct Setup {
    SmartPtr<PluginHost> host;
    SmartPtr<PluginHostProxyHandler> handler;
    SmartPtr<ClapPlugin> module;
    SmartPtr<ClapPluginInstance> instance;

    // drumMap selects one name per key (true) or a single catch-all name (false).
    explicit Setup(bool drumMap)
    {
        // Request and notification types are registered before the host and instance that use them
        // are created.
        PluginHostRequest::registerAll();
        PluginHostNotification::registerAll();
        host = PluginHost::create(false);
        host->initPlatform();
        handler = SmartPtr<PluginHostProxyHandler>(new DroppingHandler(*host));
        module = SmartPtr<ClapPlugin>(new ClapPlugin(host.get(), String(ZELVOR_TEST_CLAP_PLUGIN_PATH)));
        module->load();
        SmartPtr<PluginInstance> created;
        module->createInstance(created, 1, String(zelvor::testplugin::kInfoId), 48000, 512, true, 0, String(),
                               String());
        instance = SmartPtr<ClapPluginInstance>(static_cast<ClapPluginInstance*>(created.get()));
        // The instance is activated, gets the dropping handler, and starts notifications before
        // any note names are set, so notifications produced later go through that handler.
        instance->applyRequestedRealtime();
        instance->activate();
        instance->finishCreation(handler.get());
        instance->startNotifications();

        std::vector<clap_note_name> names;
        // With drumMap, key runs 0..127 for 128 names. Otherwise it runs only at -1 for one name
        // matching every key. The int16_t holds 128 without overflow.
        for (int16_t key = drumMap ? 0 : -1; key < (drumMap ? 128 : 0); ++key) {
            clap_note_name name;
            // Zeroing first leaves the bytes after the text at zero in every entry.
            std::memset(&name, 0, sizeof name);
            // Produces, for example, "Key 5" for key 5 and "Key -1" for the catch-all entry.
            std::snprintf(name.name, sizeof name.name, "Key %d", key);
            name.port = -1;
            name.key = key;
            name.channel = -1;
            names.push_back(name);
        }
        const clap_plugin* plugin = instance->getClapPlugin();
        auto* probe = static_cast<const zelvor::testplugin::TestPluginProbe*>(
            plugin->get_extension(plugin, zelvor::testplugin::kProbeExtensionId));
        // names must stay alive through this call, since only its data pointer and size are
        // passed.
        probe->set_note_names(plugin, names.data(), uint32_t(names.size()), uint32_t(names.size()));
        // The scan reads the names just set through the probe. Flushing the queue afterwards means
        // the timed loops start with nothing queued.
        instance->scanNoteNames();
        handler->sendQueuedResponses();
    }

    ~Setup()
    {
        // The instance is shut down first. The smart pointers are then cleared from instance to
        // host, the reverse of creation order.
        instance->shutDown();
        instance = nullptr;
        module = nullptr;
        handler = nullptr;
        host = nullptr;
    }
};

void keyNameLookup(benchmark::State& state)
{
    // state.range(0) is the Arg value, so 1 runs the drum-map setup and 0 runs the catch-all
    // setup.
    Setup setup(state.range(0) != 0);
    int32_t key = 0;
    for (auto _ : state) {
        String name = setup.instance->getKeyName(7, key);
        benchmark::DoNotOptimize(name);
        // Masking with 127 cycles key through 0..127, for example 127 to 0, while the channel
        // stays at 7.
        key = (key + 1) & 127;
    }
}
BENCHMARK(keyNameLookup)->ArgName("drumMap")->Arg(1)->Arg(0);

void defineKeyNames(benchmark::State& state)
{
    Setup setup(state.range(0) != 0);
    for (auto _ : state) {
        // Each iteration builds the full notification and then flushes it, so the response queue
        // does not grow across iterations.
        setup.instance->sendDefineKeyNames();
        setup.handler->sendQueuedResponses();
    }
}
// Each benchmark is registered twice, once with drumMap=1 and once with drumMap=0.
BENCHMARK(defineKeyNames)->ArgName("drumMap")->Arg(1)->Arg(0);

}  // namespace

BENCHMARK_MAIN();
