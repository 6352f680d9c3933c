// One audio process command, 256 frames, two channels, as the engine sees it: write the 15
// command bytes, wait for the 4-byte answer. Host path: a RemotePluginAudioThread serving a
// named pipe, looking the instance up, attaching its context to a shared-memory slot and letting
// a copying instance copy input to output. Bare path, in the same run: a thread that answers the
// same bytes on a socketpair after copying the same amount of shared memory. Both run on two
// threads of this process, so the difference is the host's own work per command. Reported per
// command as manual time, with p50, p99 and p99.9.

#include <benchmark/benchmark.h>

#include "LatencyPercentiles.h"
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "base/core/InputStream.h"
#include "base/core/NamedPipe.h"
#include "base/core/OutputStream.h"
#include "base/core/ThreadGroup.h"
#include "host/PluginAudioThreadContextManager.h"
#include "host/PluginHost.h"
#include "host/RemotePluginAudioContext.h"
#include "host/RemotePluginAudioThread.h"
#include "plugin/Plugin.h"
#include "support/TestPluginFormat.h"

using base::core::SmartPtr;
using base::core::String;
using namespace plugin_audio_slot;

namespace {

using Clock = std::chrono::steady_clock;
// This block size is used everywhere the benchmark needs one: when the instance is created, in the
// command, and for the amount copied per channel, so both paths move the same amount of audio.
constexpr int32_t kFrames = 256;

// A test instance whose work is a fixed copy, so its cost matches the bare path's memcpy.
class CopyingInstance : public TestPluginInstance
{
public:
    using TestPluginInstance::TestPluginInstance;
    // Copies frames floats from each of the two input channels to the matching output channel of
    // the context that is current when the call is made.
    int32_t process(uint32_t frames, bool) override
    {
        PluginAudioContext& context = *currentAudioContext;
        for (int32_t c = 0; c < 2; ++c)
            std::memcpy(context.getOutputChannels()[c], context.getInputChannels()[c],
                        frames * sizeof(float));
        return 1;
    }
};

// The setup order matters. The slot manager comes first, then the instance is fully created and
// given its audio context. It is registered in the host's instance list under id 1 before the
// audio thread starts, so the thread can find it when commands arrive.
void BM_HostAudioThreadProcessCommand(benchmark::State& state)
{
    SmartPtr<PluginHost> host = PluginHost::create(false);
    // This creates a single slot, enough for the one audio thread.
    PluginAudioThreadContextManager::initServer(1);
    // Static, so it is built once and kept for later runs of this benchmark within the same
    // process.
    static TestPluginApi api;
    SmartPtr<Plugin> plugin = api.loadPlugin(host.get(), "/bench/Copy.clap");
    SmartPtr<CopyingInstance> instance(
        new CopyingInstance(host.get(), 1, plugin, 48000, kFrames, true));
    instance->initNamesAndQuirks();
    instance->activate();
    instance->finishCreation(nullptr);
    instance->getIOState()->audioContext =
        new RemotePluginAudioContext(*instance, kFrames, *instance->getIOState());
    host->getPluginInstances().add(1, instance.get());

    // The process id goes into the pipe name, so benchmark processes running side by side do not
    // share a pipe.
    const String pipeId(("bench-" + std::to_string(getpid())).c_str());
    SmartPtr<base::core::NamedServerPipe> server(
        new base::core::NamedServerPipe(PluginHost::getWorkerPipeName(pipeId, 0), true, true));
    auto group = std::make_unique<base::core::ThreadGroup>(
        1, base::core::ThreadPriority::Realtime, String("bench-audio"));
    SmartPtr<RemotePluginAudioThread> thread(
        new RemotePluginAudioThread(*host, *group, pipeId, 0));
    group->startThread(0, thread);
    // This blocks until the audio thread started just above has connected; the streams below
    // belong to that connection.
    SmartPtr<base::core::NamedPipe> pipe = server->waitForConnection(nullptr);
    base::core::OutputStream& out = *pipe->getOutputStream();
    base::core::InputStream& in = *pipe->getInputStream();

    std::vector<double> micros;
    micros.reserve(1 << 20);
    // Each round writes 1 + 4 + 4 + 4 + 1 + 1 = 15 bytes and then blocks on the 4-byte answer, so
    // one iteration is one full round trip.
    for (auto _ : state) {
        const auto start = Clock::now();
        out.writeByte(3);
        out.writeInt32(0);
        out.writeInt32(1);
        out.writeInt32(kFrames);
        out.writeByte(1);
        out.writeByte(0);
        // The flush hands the command to the pipe before the blocking read starts; without it the
        // read could wait on bytes still held in the stream's buffer.
        out.flush();
        benchmark::DoNotOptimize(in.readInt32());
        const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
        // Required because the benchmark is registered with UseManualTime; only the round trip is
        // counted, not the loop's own bookkeeping.
        state.SetIterationTime(elapsed);
        // The reserve of 1 << 20 entries exceeds the 100000 iterations, so push_back never
        // reallocates inside the timed loop.
        micros.push_back(elapsed * 1e6);
    }
    reportLatencyPercentiles(state, micros);
    out.writeByte(4);
    out.flush();
    // Teardown runs in reverse order of setup. The thread group is destroyed before the instance
    // leaves the host's list and shuts down. The slot manager is released last, after everything
    // that used the slot.
    group.reset();
    host->getPluginInstances().remove(1);
    instance->shutDown();
    PluginAudioThreadContextManager::release();
}

void BM_BareSocketpairExchange(benchmark::State& state)
{
    // fds[0] is the benchmark's end and fds[1] is the answering thread's end.
    int fds[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) {
        state.SkipWithError("socketpair failed");
        return;
    }
    PluginAudioThreadContextManager::initServer(1);
    // This is the same slot layout the host path uses, so the answerer copies between the real
    // input and output channel offsets.
    uint8_t* slot = PluginAudioThreadContextManager::get()->getSlot(0);
    std::thread answerer([&] {
        uint8_t command[15];
        for (;;) {
            size_t got = 0;
            // A stream socket can deliver the 15 bytes in pieces, so the answerer keeps reading
            // until it has all of them. A return of 0 or an error, which the shutdown at the end
            // causes, ends the thread.
            while (got < sizeof(command)) {
                ssize_t n = recv(fds[1], command + got, sizeof(command) - got, 0);
                if (n <= 0)
                    return;
                got += static_cast<size_t>(n);
            }
            for (int c = 0; c < 2; ++c)
                std::memcpy(slot + kOutputChannelsOffset + c * kChannelStride,
                            slot + kInputChannelsOffset + c * kChannelStride,
                            kFrames * sizeof(float));
            int32_t result = 1;
            // With MSG_NOSIGNAL, a closed peer produces a failed send rather than a SIGPIPE that
            // would kill the whole benchmark process.
            if (send(fds[1], &result, sizeof(result), MSG_NOSIGNAL) != sizeof(result))
                return;
        }
    });
    std::vector<double> micros;
    micros.reserve(1 << 20);
    // Only the length matters here: the answerer counts 15 bytes and never reads their content.
    uint8_t command[15] = {3, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 1, 0};
    for (auto _ : state) {
        const auto start = Clock::now();
        send(fds[0], command, sizeof(command), MSG_NOSIGNAL);
        int32_t answer = 0;
        size_t got = 0;
        // If recv fails, the loop is left with a partial answer, but the iteration is still timed
        // and recorded.
        while (got < sizeof(answer)) {
            ssize_t n = recv(fds[0], reinterpret_cast<uint8_t*>(&answer) + got,
                             sizeof(answer) - got, 0);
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
    // The shutdown makes the answerer's recv return 0, so join returns. The descriptors are closed
    // only after the thread has stopped using them.
    shutdown(fds[0], SHUT_RDWR);
    answerer.join();
    close(fds[0]);
    close(fds[1]);
    PluginAudioThreadContextManager::release();
}

}  // namespace

// Alternating, so a change in the machine's load shows in both.
BENCHMARK(BM_BareSocketpairExchange)->UseManualTime()->Iterations(100000);
BENCHMARK(BM_HostAudioThreadProcessCommand)->UseManualTime()->Iterations(100000);
BENCHMARK(BM_BareSocketpairExchange)->UseManualTime()->Iterations(100000);
BENCHMARK(BM_HostAudioThreadProcessCommand)->UseManualTime()->Iterations(100000);

BENCHMARK_MAIN();
