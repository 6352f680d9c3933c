// One audio process command through the real host program, as the engine sees it: this program
// plays the engine (tests/TestEngine.h), starts ZelvorPluginHost-X64-AVX2, has it create the
// project's CLAP test plug-in (a gain at 0 dB: it copies input to output, 256 frames, two
// channels) and times the command on the audio pipe, from its first byte to the answer.
// Beside it, in the same run: a bare two-process exchange of the same 15 command bytes and
// 4 answer bytes on a socketpair with a forked child that copies the same two channels in
// shared memory. The difference is the host program's own work per block. Reported per
// command as manual time, with p50, p99 and p99.9.

#include <benchmark/benchmark.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <vector>

#include "LatencyPercentiles.h"
#include "TestEngine.h"
#include "plugin/PluginApi.h"

using base::core::SmartPtr;
using base::core::String;
using zelvor_test::TestEngine;

namespace {

using Clock = std::chrono::steady_clock;
constexpr int32_t kFrames = 256;
constexpr int32_t kInstanceId = 1;

void BM_HostProgramProcessCommand(benchmark::State& state)
{
    TestEngine engine;
    engine.start();
    if (!engine.connect()) {
        state.SkipWithError("the host program did not connect");
        return;
    }
    engine.listenOnAudioPipe(0);
    SmartPtr<CreatePluginInstanceRequest> create =
        TestEngine::clapCreation(kInstanceId, ZELVOR_TEST_CLAP_PLUGIN_PATH, "com.zelvor.test.gain");
    if (!engine.waitForReply(engine.send(create)).ok || !engine.connectAudio()) {
        state.SkipWithError("the test plug-in could not be created in the host program");
        return;
    }
    engine.audioCommand(0, 0, kInstanceId);
    for (int32_t c = 0; c < 2; ++c)
        for (int32_t i = 0; i < kFrames; ++i)
            engine.inputChannel(0, c)[i] = static_cast<float>(i) / kFrames;
    std::vector<double> micros;
    micros.reserve(1 << 20);
    bool first = true;
    for (auto _ : state) {
        const auto start = Clock::now();
        benchmark::DoNotOptimize(engine.processBlock(0, kInstanceId, kFrames, first));
        const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
        state.SetIterationTime(elapsed);
        micros.push_back(elapsed * 1e6);
        first = false;
    }
    reportLatencyPercentiles(state, micros);
    engine.audioCommand(1, 0, kInstanceId);
    engine.shutdownAudio();
    engine.send(SmartPtr<PluginHostRequest>(new ShutdownRequest()));
    engine.waitForExit();
}

void BM_BareTwoProcessExchange(benchmark::State& state)
{
    const size_t bytes = plugin_audio_slot::kSlotSize;
    void* memory = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    int fds[2];
    if (memory == MAP_FAILED || socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) {
        state.SkipWithError("shared memory or socketpair failed");
        return;
    }
    uint8_t* slot = static_cast<uint8_t*>(memory);
    const pid_t child = fork();
    if (child == 0) {
        close(fds[0]);
        uint8_t command[15];
        for (;;) {
            size_t got = 0;
            while (got < sizeof(command)) {
                const ssize_t n = recv(fds[1], command + got, sizeof(command) - got, 0);
                if (n <= 0)
                    _exit(0);
                got += static_cast<size_t>(n);
            }
            for (int c = 0; c < 2; ++c)
                std::memcpy(slot + plugin_audio_slot::kOutputChannelsOffset + c * plugin_audio_slot::kChannelStride,
                            slot + plugin_audio_slot::kInputChannelsOffset + c * plugin_audio_slot::kChannelStride,
                            kFrames * sizeof(float));
            const int32_t result = 1;
            if (send(fds[1], &result, sizeof(result), MSG_NOSIGNAL) != sizeof(result))
                _exit(0);
        }
    }
    close(fds[1]);
    std::vector<double> micros;
    micros.reserve(1 << 20);
    const uint8_t command[15] = {3, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 1, 0};
    for (auto _ : state) {
        const auto start = Clock::now();
        send(fds[0], command, sizeof(command), MSG_NOSIGNAL);
        int32_t answer = 0;
        size_t got = 0;
        while (got < sizeof(answer)) {
            const ssize_t n = recv(fds[0], reinterpret_cast<uint8_t*>(&answer) + got, sizeof(answer) - got, 0);
            if (n <= 0)
                break;
            got += static_cast<size_t>(n);
        }
        benchmark::DoNotOptimize(answer);
        const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
        state.SetIterationTime(elapsed);
        micros.push_back(elapsed * 1e6);
    }
    reportLatencyPercentiles(state, micros);
    close(fds[0]);
    waitpid(child, nullptr, 0);
    munmap(memory, bytes);
}

}  // namespace

// Alternating, so a change in the machine's load shows in both.
BENCHMARK(BM_BareTwoProcessExchange)->UseManualTime()->Iterations(50000);
BENCHMARK(BM_HostProgramProcessCommand)->UseManualTime()->Iterations(50000);
BENCHMARK(BM_BareTwoProcessExchange)->UseManualTime()->Iterations(50000);
BENCHMARK(BM_HostProgramProcessCommand)->UseManualTime()->Iterations(50000);

BENCHMARK_MAIN();
