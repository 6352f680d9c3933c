// The engine state of a VST 3 instance (saveState, then loadState of the same bytes) through the
// SDK's PresetFile and MemoryStream: the cost an undo step or a project save pays per instance,
// for the project's test gain (a 76-byte component state) and an installed zam bundle. Report the
// median (--benchmark_repetitions=N).

#include <benchmark/benchmark.h>

#include <vector>

#include "base/core/VectorInputStream.h"
#include "base/core/VectorOutputStream.h"
#include "support/Vst3ProcessFixture.h"
#include "vst3/Vst3PluginInstance.h"
#include "Vst3TestPluginModes.h"

namespace {

void saveAndLoad(benchmark::State& state, const char* bundle, const char* pluginId)
{
    zelvor_test::Vst3ProcessFixture fixture(bundle, pluginId, 256);
    Vst3PluginInstance& instance = fixture.instance();
    std::vector<uint8_t> bytes;
    for (auto _ : state) {
        bytes.clear();
        base::core::VectorOutputStream out(bytes);
        instance.saveState(out);
        base::core::VectorInputStream in(bytes);
        instance.loadState(in);
    }
    state.counters["state bytes"] = static_cast<double>(bytes.size());
}

void BM_Vst3GainSaveAndLoadState(benchmark::State& state)
{
    saveAndLoad(state, ZELVOR_TEST_VST3_PLUGIN_PATH, vst3_test_plugin::kGainId);
}

void BM_ZamCompSaveAndLoadState(benchmark::State& state)
{
    saveAndLoad(state, "/usr/lib/vst3/ZamComp.vst3", "");
}

BENCHMARK(BM_Vst3GainSaveAndLoadState)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ZamCompSaveAndLoadState)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
