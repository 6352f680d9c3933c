// Post-to-run latency into the host's main loop from another thread, beside a bare eventfd
// wake-up between two threads measured the same way: the sender takes the time and wakes the
// receiver, the receiver takes the time when it runs, the sender waits for that before the next
// round. Reported per round as manual time, with the median and the 99th percentile.

#include <benchmark/benchmark.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "base/core/SizeClassPools.h"
#include "base/core/SmartPtr.h"
#include "host/PluginHost.h"

namespace {

using Clock = std::chrono::steady_clock;

// Steady-clock nanoseconds; only differences between two readings are used, and readings taken on
// different threads can be compared.
int64_t nowNanos()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch())
        .count();
}

// Sorts in place and picks the element at index floor(fraction × (n − 1)), converted from
// nanoseconds to microseconds. With 20000 rounds, p99 is index floor(0.99 × 19999) = 19799.
void report(benchmark::State& state, std::vector<int64_t>& latencies)
{
    if (latencies.empty())
        return;
    std::sort(latencies.begin(), latencies.end());
    auto at = [&](double fraction) {
        size_t index = static_cast<size_t>(fraction * static_cast<double>(latencies.size() - 1));
        return static_cast<double>(latencies[index]) / 1000.0;
    };
    state.counters["p50_us"] = at(0.50);
    state.counters["p99_us"] = at(0.99);
}

void installHostPools()
{
    // The static initialiser configures the shared pools once per process, even though the
    // benchmark function can run more than once.
    static bool done = [] {
        auto& pools = base::core::shortLivedObjectPools;
        pools.setName("Plug-in host short lived");
        pools.setPool(8, 4096);
        pools.setPool(16, 4096);
        pools.setPool(32, 64);
        pools.setPool(64, 64);
        pools.setPool(128, 64);
        pools.setPool(256, 64);
        return true;
    }();
    (void)done;
}

void BM_PostToMainLoop(benchmark::State& state)
{
    installHostPools();
    std::atomic<PluginHost*> hostReady{nullptr};
    // The host is created on its own thread and that thread runs the platform loop. Its pointer is
    // published through an atomic so the benchmark thread can post to it.
    std::thread mainThread([&] {
        auto host = PluginHost::create(false);
        hostReady = host.get();
        host->runPlatformLoop();
    });
    while (hostReady.load() == nullptr)
        std::this_thread::yield();
    PluginHost* host = hostReady.load();

    std::vector<int64_t> latencies;
    latencies.reserve(200000);
    std::atomic<int64_t> ranAt{0};
    for (auto _ : state) {
        // A value of 0 means the posted function has not run yet, so ranAt is reset before every
        // post.
        ranAt.store(0);
        int64_t postedAt = nowNanos();
        host->asyncExecFunction([&ranAt] { ranAt.store(nowNanos()); });
        int64_t ran;
        // The sender spins instead of blocking, so the measurement does not include the time to
        // wake the sender itself.
        while ((ran = ranAt.load()) == 0) {
        }
        latencies.push_back(ran - postedAt);
        state.SetIterationTime(static_cast<double>(ran - postedAt) / 1e9);
    }
    // The loop is stopped before the join, because the thread only returns once runPlatformLoop
    // does.
    host->stopPlatformLoop();
    mainThread.join();
    report(state, latencies);
}
BENCHMARK(BM_PostToMainLoop)->UseManualTime()->Iterations(20000);

void BM_BareEventfdWake(benchmark::State& state)
{
    int wake = eventfd(0, EFD_CLOEXEC);
    std::atomic<int64_t> ranAt{0};
    std::atomic<bool> stop{false};
    std::thread receiver([&] {
        uint64_t value;
        // The read blocks until the sender writes; the stop flag is checked after each wake-up, so
        // the final write ends the thread.
        while (read(wake, &value, sizeof value) == sizeof value) {
            if (stop.load())
                break;
            ranAt.store(nowNanos());
        }
    });
    std::vector<int64_t> latencies;
    latencies.reserve(200000);
    for (auto _ : state) {
        ranAt.store(0);
        int64_t postedAt = nowNanos();
        uint64_t one = 1;
        (void)!write(wake, &one, sizeof one);
        int64_t ran;
        while ((ran = ranAt.load()) == 0) {
        }
        latencies.push_back(ran - postedAt);
        state.SetIterationTime(static_cast<double>(ran - postedAt) / 1e9);
    }
    // stop is set before the final write, so the receiver sees it as soon as that write wakes it.
    stop = true;
    uint64_t one = 1;
    (void)!write(wake, &one, sizeof one);
    receiver.join();
    close(wake);
    report(state, latencies);
}
BENCHMARK(BM_BareEventfdWake)->UseManualTime()->Iterations(20000);

}  // namespace

BENCHMARK_MAIN();
