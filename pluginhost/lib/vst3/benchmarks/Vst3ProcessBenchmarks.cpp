// One block of the project's VST 3 test gain (stereo, 256 frames) through the host's whole audio
// path (list C and list A converted, the ProcessContext filled, the plug-in's process over the
// shared-memory channels, its echoed events converted back into list B), beside the same block
// through the CLAP test gain in the same run. Report the median (--benchmark_repetitions=N).

#include <benchmark/benchmark.h>

#include <cmath>

#include "pluginhost/testplugins/clap/TestPluginModes.h"
#include "support/ClapProcessFixture.h"
#include "support/Vst3ProcessFixture.h"
#include "Vst3TestPluginModes.h"

namespace {

constexpr int32_t kFrames = 256;

std::vector<PluginAudioEvent> fourEvents()
{
    return {zelvor_test::noteRecord(PluginAudioEventType::NoteOn, 0, 1, 0, 60, 0.8f),
            zelvor_test::midiRecord(64, 0xB0, 1, 100),
            zelvor_test::expressionRecord(128, 0, 60, 0.5f, 1),
            zelvor_test::noteRecord(PluginAudioEventType::NoteOff, 200, 1, 0, 60, 0.0f)};
}

template <typename Fixture>
void processBlock(benchmark::State& state, Fixture& fixture, bool withEvents)
{
    for (int32_t i = 0; i < kFrames; ++i) {
        fixture.input(0)[i] = std::sin(0.05f * i);
        fixture.input(1)[i] = std::cos(0.05f * i);
    }
    fixture.setInputEvents(withEvents ? fourEvents() : std::vector<PluginAudioEvent>{});
    fixture.process(kFrames, true);
    for (auto _ : state)
        benchmark::DoNotOptimize(fixture.process(kFrames, true));
    state.counters["events out"] = static_cast<double>(fixture.outputEvents().size());
}

void BM_Vst3GainNoEvents(benchmark::State& state)
{
    zelvor_test::Vst3ProcessFixture fixture(ZELVOR_TEST_VST3_PLUGIN_PATH, vst3_test_plugin::kGainId, kFrames);
    processBlock(state, fixture, false);
}

void BM_ClapGainNoEvents(benchmark::State& state)
{
    zelvor_test::ClapProcessFixture fixture(ZELVOR_TEST_CLAP_PLUGIN_PATH, zelvor::testplugin::kGainId, kFrames);
    processBlock(state, fixture, false);
}

void BM_Vst3GainFourEvents(benchmark::State& state)
{
    zelvor_test::Vst3ProcessFixture fixture(ZELVOR_TEST_VST3_PLUGIN_PATH, vst3_test_plugin::kGainId, kFrames);
    processBlock(state, fixture, true);
}

void BM_ClapGainFourEvents(benchmark::State& state)
{
    zelvor_test::ClapProcessFixture fixture(ZELVOR_TEST_CLAP_PLUGIN_PATH, zelvor::testplugin::kGainId, kFrames);
    processBlock(state, fixture, true);
}

BENCHMARK(BM_Vst3GainNoEvents);
BENCHMARK(BM_ClapGainNoEvents);
BENCHMARK(BM_Vst3GainFourEvents);
BENCHMARK(BM_ClapGainFourEvents);

}  // namespace

BENCHMARK_MAIN();
