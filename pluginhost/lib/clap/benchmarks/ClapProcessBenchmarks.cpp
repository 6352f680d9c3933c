// One block of the project's CLAP test plug-in (stereo gain, 256 frames) through the host's
// whole audio path: list A converted into CLAP events, the transport filled, the plug-in's
// process over the shared-memory channels, its echoed events converted back into list B.
// Report the median (--benchmark_repetitions=N).

#include <benchmark/benchmark.h>

#include <cmath>

#include "pluginhost/testplugins/clap/TestPluginModes.h"
#include "support/ClapProcessFixture.h"

namespace {

constexpr int32_t kFrames = 256;

void processBlock(benchmark::State& state, bool withEvents)
{
    zelvor_test::ClapProcessFixture fixture(ZELVOR_TEST_CLAP_PLUGIN_PATH, zelvor::testplugin::kGainId,
                                            kFrames);
    for (int32_t i = 0; i < kFrames; ++i) {
        fixture.input(0)[i] = std::sin(0.05f * i);
        fixture.input(1)[i] = std::cos(0.05f * i);
    }
    if (withEvents) {
        fixture.setInputEvents(
            {zelvor_test::noteRecord(PluginAudioEventType::NoteOn, 0, 1, 0, 60, 0.8f),
             zelvor_test::midiRecord(64, 0xB0, 7, 100),
             zelvor_test::expressionRecord(128, 0, 60, 0.5f, 1),
             zelvor_test::noteRecord(PluginAudioEventType::NoteOff, 200, 1, 0, 60, 0.0f)});
    } else {
        fixture.setInputEvents({});
    }
    fixture.process(kFrames, true);
    for (auto _ : state)
        benchmark::DoNotOptimize(fixture.process(kFrames));
    state.counters["events out"] = static_cast<double>(fixture.outputEvents().size());
}

void BM_ProcessGainNoEvents(benchmark::State& state)
{
    processBlock(state, false);
}

void BM_ProcessGainFourEvents(benchmark::State& state)
{
    processBlock(state, true);
}

BENCHMARK(BM_ProcessGainNoEvents);
BENCHMARK(BM_ProcessGainFourEvents);

}  // namespace

BENCHMARK_MAIN();
