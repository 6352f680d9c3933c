// Undo history benchmarks.
//  - BM_RecordParameterChange: one parameter change recorded end to end on the main thread
//    (record, end the change, build the state and queue its append); the main thread never
//    waits for the disk, so this is the cost an edit adds to the main thread.
//  - BM_WriterAppends: appends per second of the writer thread (each record written and synced
//    to disk); measured by draining the queue after each batch.
//  - BM_OpenHistory: reading back a history file of 20,000 parameter changes (checked and
//    linked into the tree), as an instance does when the engine names an existing file.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "base/core/String.h"
#include "host/PluginHost.h"
#include "support/TestPluginFormat.h"
#include "undo/PluginUndoHistory.h"

using base::core::SmartPtr;

namespace {

struct Setup {
    SmartPtr<PluginHost> host;
    SmartPtr<Plugin> plugin;
    SmartPtr<TestPluginInstance> instance;
    SmartPtr<PluginUndoHistory> history;
    std::string folder;

    Setup()
    {
        char pattern[] = "/tmp/zelvor-undo-bench-XXXXXX";
        folder = ::mkdtemp(pattern);
        static TestPluginApi api;
        host = PluginHost::create(false);
        host->initPlatform();
        plugin = api.loadPlugin(host.get(), "/test/TestModule.clap");
        instance = SmartPtr<TestPluginInstance>(new TestPluginInstance(host.get(), 1, plugin));
        instance->initUndoHistory(base::core::String((folder + "/history.undo").c_str()));
        history = SmartPtr<PluginUndoHistory>(instance->getUndoHistory());
    }
    ~Setup()
    {
        PluginUndoHistory::stopWriterThread();
        history = nullptr;
        instance = nullptr;
        std::system(("rm -rf " + folder).c_str());
    }
};

void BM_RecordParameterChange(benchmark::State& state)
{
    Setup setup;
    double value = 0;
    for (auto _ : state) {
        setup.history->recordParameterChange(1, value + 1, value);
        setup.history->endUndoableChange();
        value += 1;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RecordParameterChange)->Iterations(2000)->UseRealTime();

void BM_WriterAppends(benchmark::State& state)
{
    Setup setup;
    double value = 0;
    for (auto _ : state) {
        for (int i = 0; i < 100; ++i) {
            setup.history->recordParameterChange(1, value + 1, value);
            setup.history->endUndoableChange();
            value += 1;
        }
        PluginUndoHistory::stopWriterThread();
    }
    state.SetItemsProcessed(state.iterations() * 100);
}
BENCHMARK(BM_WriterAppends)->Unit(benchmark::kMillisecond)->Iterations(20)->UseRealTime();

void BM_OpenHistory(benchmark::State& state)
{
    constexpr int kRecords = 20000;
    Setup setup;
    for (int i = 0; i < kRecords; ++i) {
        setup.history->recordParameterChange(1, i + 1, i);
        setup.history->endUndoableChange();
    }
    PluginUndoHistory::stopWriterThread();
    const base::core::String path((setup.folder + "/history.undo").c_str());
    for (auto _ : state) {
        SmartPtr<PluginUndoHistory> opened = PluginUndoHistory::open(*setup.instance, path);
        if (opened == nullptr) {
            state.SkipWithError("the history file did not open");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations() * kRecords);
}
BENCHMARK(BM_OpenHistory)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
