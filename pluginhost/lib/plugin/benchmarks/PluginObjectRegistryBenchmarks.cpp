// The audio threads' instance lookup (PluginObjectRegistry::get): one lookup per audio command.
// ":threads" variants run the lookup loop on several threads at once, as several engine audio
// threads do; they share the registry's reader count. "WhileGrowing" has the main thread add
// and remove objects meanwhile, so tables are published and retired under the readers.

#include <benchmark/benchmark.h>

#include <atomic>
#include <thread>
#include <vector>

#include "base/core/Object.h"
#include "base/core/SmartPtr.h"
#include "plugin/PluginObjectRegistry.h"

namespace {

struct Entry : base::core::Object
{
};

constexpr int32_t kRegistered = 64;

PluginObjectRegistry<Entry>& sharedRegistry()
{
    static PluginObjectRegistry<Entry>* registry = [] {
        auto* made = new PluginObjectRegistry<Entry>(4);
        for (int32_t id = 0; id < kRegistered; ++id)
            made->add(id, new Entry());
        return made;
    }();
    return *registry;
}

void registryLookup(benchmark::State& state)
{
    PluginObjectRegistry<Entry>& registry = sharedRegistry();
    int32_t id = static_cast<int32_t>(state.thread_index());
    for (auto _ : state) {
        benchmark::DoNotOptimize(registry.get(id));
        id = (id + 1) & (kRegistered - 1);
    }
}
BENCHMARK(registryLookup)->Threads(1)->Threads(2)->Threads(4);

void registryLookupWhileGrowing(benchmark::State& state)
{
    PluginObjectRegistry<Entry> registry(4);
    std::vector<base::core::SmartPtr<Entry>> entries;
    for (int32_t id = 0; id < 4096; ++id)
        entries.push_back(new Entry());
    std::atomic<bool> done{false};
    // The main thread's part: registering makes the table grow up to 4096 entries; a fresh
    // registry each round would measure allocation, so ids are added, removed and re-added.
    std::thread main([&] {
        while (!done.load()) {
            for (int32_t id = 0; id < 4096; ++id)
                registry.add(id, entries[static_cast<size_t>(id)].get());
            for (int32_t id = 0; id < 4096; ++id)
                registry.remove(id);
        }
    });
    int32_t id = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(registry.get(id));
        id = (id + 1) & 4095;
    }
    done.store(true);
    main.join();
}
BENCHMARK(registryLookupWhileGrowing);

}  // namespace

BENCHMARK_MAIN();
