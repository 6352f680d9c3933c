#pragma once
// The latency figures of the audio-path benchmarks: each run keeps every iteration's time in
// microseconds, and this puts p50, p99 and p99.9 into the benchmark's counters.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <vector>

inline void reportLatencyPercentiles(benchmark::State& state, std::vector<double>& micros)
{
    if (micros.empty())
        return;
    std::sort(micros.begin(), micros.end());
    auto at = [&](double fraction) {
        return micros[static_cast<size_t>(fraction * static_cast<double>(micros.size() - 1))];
    };
    state.counters["p50_us"] = at(0.50);
    state.counters["p99_us"] = at(0.99);
    state.counters["p999_us"] = at(0.999);
}
