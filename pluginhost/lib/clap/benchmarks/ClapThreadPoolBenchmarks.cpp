// The cost of the thread pool the host offers CLAP plug-ins: one request_exec of N tasks from
// the instance's audio thread, against the same tasks run one after another on that thread.
// Each task sums 4096 floats, about the work of one voice of a small synthesiser block. The
// plug-in is the test plug-in's host probe, loaded with dlopen; report the median
// (--benchmark_repetitions=N).

#include <benchmark/benchmark.h>

#include <vector>

#include "base/core/SmartPtr.h"
#include "base/core/String.h"
#include "base/core/Thread.h"
#include "clap/ClapPlugin.h"
#include "clap/ClapPluginInstance.h"
#include "host/PluginHost.h"
#include "pluginhost/testplugins/clap/TestPluginHostProbe.h"
#include "pluginhost/testplugins/clap/TestPluginModes.h"

using base::core::SmartPtr;
using base::core::String;

namespace {

constexpr size_t kTaskSamples = 4096;

// The benchmark's thread stands where the audio thread would.
class BenchInstance : public ClapPluginInstance
{
public:
    using ClapPluginInstance::ClapPluginInstance;

    void beginBlock()
    {
        audioThreadId = base::core::Thread::getCurrentThreadId();
        resetThreadPoolRequests();
    }
    void endBlock() { audioThreadId = 0; }
};

struct Work
{
    std::vector<std::vector<float>> buffers;
    std::vector<float> sums;

    void run(uint32_t index)
    {
        const std::vector<float>& buffer = buffers[index];
        float sum = 0;
        for (float value : buffer)
            sum += value;
        sums[index] = sum;
    }
};

struct Setup
{
    SmartPtr<PluginHost> host;
    SmartPtr<ClapPlugin> module;
    SmartPtr<BenchInstance> instance;
    Work work;
    zelvor::testplugin::ProbeListener listener{};

    explicit Setup(size_t tasks)
    {
        host = PluginHost::create(false);
        host->initPlatform();
        host->setRealtime(false);
        module = SmartPtr<ClapPlugin>(new ClapPlugin(host.get(), String(ZELVOR_TEST_CLAP_PLUGIN_PATH)));
        module->load();
        instance = SmartPtr<BenchInstance>(new BenchInstance(host.get(), module.get(), 1, SmartPtr<Plugin>(module.get()),
                                                             String(zelvor::testplugin::kHostProbeId), 48000, 512,
                                                             true, 0, String(), String()));
        instance->create();
        work.buffers.assign(tasks, std::vector<float>(kTaskSamples, 0.5f));
        work.sums.assign(tasks, 0.0f);
        listener.context = &work;
        listener.exec = [](void* context, uint32_t index) { static_cast<Work*>(context)->run(index); };
        const clap_plugin* plugin = instance->getClapPlugin();
        const auto* probe = static_cast<const zelvor::testplugin::HostProbeExtension*>(
            plugin->get_extension(plugin, zelvor::testplugin::kHostProbeExtension));
        probe->setListener(plugin, &listener);
    }

    ~Setup()
    {
        instance->shutDown();
        instance = nullptr;
        module = nullptr;
        host = nullptr;
    }
};

void requestExec(benchmark::State& state)
{
    const auto tasks = static_cast<uint32_t>(state.range(0));
    Setup setup(tasks);
    const clap_host* host = setup.instance->getClapHost();
    const auto* pool = static_cast<const clap_host_thread_pool*>(host->get_extension(host, CLAP_EXT_THREAD_POOL));
    for (auto _ : state) {
        setup.instance->beginBlock();
        benchmark::DoNotOptimize(pool->request_exec(host, tasks));
        setup.instance->endBlock();
    }
    state.counters["pool_threads"] = setup.host->getThreadPool()->getThreadCount();
}

void inlineTasks(benchmark::State& state)
{
    const auto tasks = static_cast<uint32_t>(state.range(0));
    Setup setup(tasks);
    for (auto _ : state) {
        for (uint32_t i = 0; i < tasks; ++i)
            setup.work.run(i);
        benchmark::DoNotOptimize(setup.work.sums.data());
    }
}

}  // namespace

BENCHMARK(requestExec)->Arg(2)->Arg(8)->Arg(64)->UseRealTime();
BENCHMARK(inlineTasks)->Arg(2)->Arg(8)->Arg(64)->UseRealTime();
BENCHMARK_MAIN();
