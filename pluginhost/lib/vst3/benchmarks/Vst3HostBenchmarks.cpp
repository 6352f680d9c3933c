// What a plug-in pays when it calls the host object on its editor thread: a message with four
// attributes made through IHostApplication::createInstance, filled, read back and released (the
// processor-to-controller traffic of a separated plug-in, often once per editor frame); one
// attribute set and read; the channel getters of context information; and one performEdit on the
// main thread up to the queued notification. Report the median (--benchmark_repetitions=N).

#include <benchmark/benchmark.h>

#include "protocol/PluginHostNotification.h"
#include "support/Vst3ProcessFixture.h"
#include "Vst3TestPluginModes.h"
#include "vst3/Vst3Host.h"
#include "vst3/Vst3Message.h"
#include "vst3/Vst3PluginInstance.h"

using namespace Steinberg;
using namespace Steinberg::Vst;

namespace {

void BM_MessageWithFourAttributes(benchmark::State& state)
{
    auto* host = new Vst3Host(nullptr);
    TUID id;
    IMessage::iid.toTUID(id);
    const uint8_t bytes[64] = {};
    const char16_t text[] = u"meter";
    for (auto _ : state) {
        void* object = nullptr;
        host->createInstance(id, id, &object);
        auto* message = static_cast<IMessage*>(object);
        message->setMessageID("meters");
        IAttributeList* list = message->getAttributes();
        list->setInt("int", 7);
        list->setFloat("float", 0.5);
        list->setString("text", reinterpret_cast<const TChar*>(text));
        list->setBinary("bytes", bytes, sizeof(bytes));
        int64 integer = 0;
        const void* data = nullptr;
        uint32 size = 0;
        list->getInt("int", integer);
        list->getBinary("bytes", data, size);
        benchmark::DoNotOptimize(integer + size);
        message->release();
    }
    host->release();
}
BENCHMARK(BM_MessageWithFourAttributes);

void BM_AttributeSetAndGet(benchmark::State& state)
{
    auto* list = new Vst3AttributeList;
    for (auto _ : state) {
        list->setFloat("level", 0.25);
        double value = 0;
        list->getFloat("level", value);
        benchmark::DoNotOptimize(value);
    }
    list->release();
}
BENCHMARK(BM_AttributeSetAndGet);

void BM_ContextGetters(benchmark::State& state)
{
    zelvor_test::Vst3ProcessFixture fixture(ZELVOR_TEST_VST3_PLUGIN_PATH, vst3_test_plugin::kGainId);
    Vst3Host* host = fixture.instance().getVst3Host();
    for (auto _ : state) {
        int32 index = 0;
        double volume = 0;
        host->getContextInfoValue(index, "index");
        host->getContextInfoValue(volume, "volume");
        benchmark::DoNotOptimize(index + volume);
    }
}
BENCHMARK(BM_ContextGetters);

void BM_MainThreadPerformEdit(benchmark::State& state)
{
    zelvor_test::Vst3ProcessFixture fixture(ZELVOR_TEST_VST3_PLUGIN_PATH, vst3_test_plugin::kGainId);
    Vst3Host* host = fixture.instance().getVst3Host();
    int64_t n = 0;
    for (auto _ : state) {
        host->performEdit(vst3_test_plugin::kGainParameter, (n++ & 1023) / 1024.0);
        if ((n & 255) == 0) {
            state.PauseTiming();
            fixture.takeNotifications();
            state.ResumeTiming();
        }
    }
}
BENCHMARK(BM_MainThreadPerformEdit);

}  // namespace

BENCHMARK_MAIN();
