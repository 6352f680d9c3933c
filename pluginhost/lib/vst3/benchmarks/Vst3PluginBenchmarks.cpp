// Loading, listing and unloading one installed VST 3 bundle (ZamComp.vst3) through Vst3Plugin:
// the cost a scan pays per bundle. Report the median (--benchmark_repetitions=N).

#include <benchmark/benchmark.h>

#include "base/core/SmartPtr.h"
#include "base/core/String.h"
#include "vst3/Vst3Plugin.h"

namespace {

void BM_LoadListUnloadZamComp(benchmark::State& state)
{
    const base::core::String path("/usr/lib/vst3/ZamComp.vst3");
    for (auto _ : state) {
        base::core::SmartPtr<Vst3Plugin> plugin(new Vst3Plugin(nullptr, path));
        plugin->load();
        benchmark::DoNotOptimize(plugin->listPluginIds());
        plugin->terminate();
        plugin->unload();
    }
}

BENCHMARK(BM_LoadListUnloadZamComp)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
