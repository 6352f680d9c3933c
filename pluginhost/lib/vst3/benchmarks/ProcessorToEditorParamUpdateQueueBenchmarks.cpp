// The processor-to-editor queue per block: the audio thread's pushes of one block plus its
// publish, and the main thread's consume of the set, for each form at its typical parameter
// count, with 8 and 64 changed parameters per block. Report the median (--benchmark_repetitions=N).

#include <benchmark/benchmark.h>

#include <memory>

#include "vst3/ProcessorToEditorParamUpdateQueue.h"

namespace {

void noteUpdate(void* context, int32_t, double value, bool)
{
    *static_cast<double*>(context) += value;
}

// Arguments: form (0 Small, 1 Medium, 2 Slow), parameter count, changed parameters per block.
void BM_PushPublishConsume(benchmark::State& state)
{
    std::unique_ptr<ProcessorToEditorParamUpdateQueue> queue;
    switch (state.range(0)) {
    case 0:
        queue = std::make_unique<SmallProcessorToEditorParamUpdateQueue>();
        break;
    case 1:
        queue = std::make_unique<MediumProcessorToEditorParamUpdateQueue>();
        break;
    default:
        queue = std::make_unique<SlowProcessorToEditorParamUpdateQueue>();
        break;
    }
    const int32_t count = static_cast<int32_t>(state.range(1));
    const int32_t changed = static_cast<int32_t>(state.range(2));
    queue->reset(count);
    const int32_t stride = count / changed;
    double sum = 0.0;
    int32_t block = 0;
    for (auto _ : state) {
        // Each block changes `changed` parameters, four points each (the last one wins).
        for (int32_t i = 0; i < changed; ++i)
            for (int32_t point = 0; point < 4; ++point)
                queue->push((i * stride + block) % count, point * 0.25, false);
        queue->publish();
        queue->consume(&sum, &noteUpdate);
        ++block;
    }
    benchmark::DoNotOptimize(sum);
}

BENCHMARK(BM_PushPublishConsume)
    ->Args({0, 64, 8})
    ->Args({0, 64, 64})
    ->Args({1, 4096, 8})
    ->Args({1, 4096, 64})
    ->Args({2, 8192, 8})
    ->Args({2, 8192, 64});

}  // namespace

BENCHMARK_MAIN();
