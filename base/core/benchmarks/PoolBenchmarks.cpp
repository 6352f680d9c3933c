// Fixed-size pools against the C heap for the sizes of the host's short-lived actions.
// Each iteration takes a batch of blocks and gives them back, as a request's life does;
// the ":threads" variants run the same loop on four threads at once.

#include <benchmark/benchmark.h>

#include <cstdlib>

#include "base/core/SizeClassPools.h"

using base::core::SizeClassPools;

namespace {

constexpr int BATCH = 8;

// The host's table: 8 and 16 bytes x 4096 blocks, 32 to 256 bytes x 64 blocks.
SizeClassPools& pools()
{
    static SizeClassPools* table = [] {
        auto* made = new SizeClassPools("Benchmark short lived");
        made->setPool(8, 4096);
        made->setPool(16, 4096);
        made->setPool(32, 64);
        made->setPool(64, 64);
        made->setPool(128, 64);
        made->setPool(256, 64);
        return made;
    }();
    return *table;
}

void poolAllocateFree(benchmark::State& state)
{
    const size_t size = static_cast<size_t>(state.range(0));
    SizeClassPools& table = pools();
    void* blocks[BATCH];
    for (auto _ : state) {
        for (void*& block : blocks) {
            block = table.allocate(size);
            benchmark::DoNotOptimize(block);
        }
        for (void* block : blocks)
            table.deallocate(block, size);
    }
    state.SetItemsProcessed(state.iterations() * BATCH);
}

void mallocFree(benchmark::State& state)
{
    const size_t size = static_cast<size_t>(state.range(0));
    void* blocks[BATCH];
    for (auto _ : state) {
        for (void*& block : blocks) {
            block = std::malloc(size);
            benchmark::DoNotOptimize(block);
        }
        for (void* block : blocks)
            std::free(block);
    }
    state.SetItemsProcessed(state.iterations() * BATCH);
}

} // namespace

BENCHMARK(poolAllocateFree)->RangeMultiplier(2)->Range(8, 256);
BENCHMARK(mallocFree)->RangeMultiplier(2)->Range(8, 256);
BENCHMARK(poolAllocateFree)->RangeMultiplier(2)->Range(8, 256)->Threads(4);
BENCHMARK(mallocFree)->RangeMultiplier(2)->Range(8, 256)->Threads(4);

BENCHMARK_MAIN();
