// One 256-frame stereo block of the project's VST 2 test gain through the host's whole audio
// path (time information, list A into VST 2 events, the effect's processReplacing over the
// shared-memory channels, the tail question), beside the same block of the CLAP test gain in the
// same run. Report the median (--benchmark_repetitions=N).

#include <benchmark/benchmark.h>

#include <cmath>
#include <string>

#include "pluginhost/testplugins/clap/TestPluginModes.h"
#include "pluginhost/testplugins/vst2/TestVst2Ids.h"
#include "support/ClapProcessFixture.h"
#include "vst2/Vst2PluginApi.h"

namespace {

constexpr int32_t kFrames = 256;

void fillAndRun(benchmark::State& state, zelvor_test::ClapProcessFixture& fixture, bool withEvents)
{
    for (int32_t i = 0; i < kFrames; ++i) {
        fixture.input(0)[i] = std::sin(0.05f * i);
        fixture.input(1)[i] = std::cos(0.05f * i);
    }
    if (withEvents) {
        fixture.setInputEvents({zelvor_test::noteRecord(PluginAudioEventType::NoteOn, 0, 1, 0, 60, 0.8f),
                                zelvor_test::midiRecord(64, 0xB0, 7, 100),
                                zelvor_test::noteRecord(PluginAudioEventType::NoteOff, 200, 1, 0, 60, 0.0f)});
    } else {
        fixture.setInputEvents({});
    }
    fixture.process(kFrames, true);
    for (auto _ : state)
        benchmark::DoNotOptimize(fixture.process(kFrames, true));
}

void BM_ClapGainBlock(benchmark::State& state)
{
    zelvor_test::ClapProcessFixture fixture(ZELVOR_TEST_CLAP_PLUGIN_PATH, zelvor::testplugin::kGainId, kFrames);
    fillAndRun(state, fixture, state.range(0) != 0);
}

void BM_Vst2GainBlock(benchmark::State& state)
{
    zelvor_test::ClapProcessFixture fixture(Vst2PluginApi::getInstance(), ZELVOR_TEST_VST2_PLUGIN_PATH, "",
                                            kFrames);
    fillAndRun(state, fixture, state.range(0) != 0);
}

BENCHMARK(BM_ClapGainBlock)->ArgName("events")->Arg(0)->Arg(3);
BENCHMARK(BM_Vst2GainBlock)->ArgName("events")->Arg(0)->Arg(3);

}  // namespace

BENCHMARK_MAIN();
