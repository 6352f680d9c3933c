// One audio block (256 frames, two channels) as the engine processes it through the client
// proxy: the input written into the shared-memory slot, the process command through
// RemotePluginHostProxy's audio context and its audio pipe, the host program's audio thread,
// the CLAP test plug-in's gain, the answer, the output read back. Beside it, in the same run, a
// bare two-process exchange of the same bytes: a forked child that answers the 15-byte command
// with 4 bytes on a socketpair after copying the same samples in shared memory. Reported per
// block as manual time with p50, p99 and p99.9.

#include <benchmark/benchmark.h>

#include "LatencyPercentiles.h"
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <vector>

#include "host/PluginAudioContext.h"
#include "host/PluginAudioThreadContextManager.h"
#include "host/RemotePluginHostProxy.h"
#include "plugin/PluginIOState.h"
#include "protocol/AllRequests.h"

using base::core::SmartPtr;
using base::core::String;

namespace {

using Clock = std::chrono::steady_clock;
constexpr int32_t kFrames = 256;
constexpr int32_t kChannels = 2;
// The length of one process command; the bare path sends exactly this many bytes.
constexpr size_t kCommandBytes = 15;

// Runs the response handling at once on the response thread.
class InlineExecutor : public PluginHostProxyExecutor
{
public:
    // Because execute runs each function immediately, replies are handled on whichever thread
    // delivers them, here the proxy's response thread.
    bool isExecutorThread() const override { return false; }
    void execute(std::function<void()> function) override { function(); }
};

// Hands one reply from the proxy's response thread to the benchmark thread through a mutex and a
// condition variable.
class WaitingHandler : public PluginHostAsyncReplyHandler
{
public:
    void replyReceived(const SmartPtr<PluginHostReply>& reply) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        this->reply = reply;
        done = true;
        changed.notify_all();
    }
    // An error sets done without a reply, so wait returns null and the caller skips the run.
    void errorReceived(const String&) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        done = true;
        changed.notify_all();
    }
    // Waits at most 30 seconds and returns null on a timeout or an error. exchange clears the
    // stored reply, so the handler does not keep its own reference to it.
    SmartPtr<PluginHostReply> wait()
    {
        std::unique_lock<std::mutex> lock(mutex);
        changed.wait_for(lock, std::chrono::seconds(30), [&] { return done; });
        return std::exchange(reply, nullptr);
    }
    std::mutex mutex;
    std::condition_variable changed;
    bool done = false;
    SmartPtr<PluginHostReply> reply;
};

void fillInput(float* const* channels, float value)
{
    for (int32_t c = 0; c < kChannels; ++c) {
        for (int32_t i = 0; i < kFrames; ++i)
            channels[c][i] = value;
    }
}

// Sums the last sample of each channel; accumulating this into sink keeps the read of the output
// from being optimised away.
float readOutput(float* const* channels)
{
    float sum = 0;
    for (int32_t c = 0; c < kChannels; ++c)
        sum += channels[c][kFrames - 1];
    return sum;
}

void BM_ProxyBlockThroughHostProgram(benchmark::State& state)
{
    // The slot manager is created before the proxy starts and is released only after the proxy has
    // shut down.
    PluginAudioThreadContextManager::initServer(1);
    SmartPtr<RemotePluginHostProxy> proxy =
        new RemotePluginHostProxy(SmartPtr<PluginHostProxyExecutor>(new InlineExecutor()));
    proxy->start(nullptr, String(ZELVOR_PLUGIN_HOST_PROGRAM), String("Benchmark"), 44100,
                 kFrames, true);
    SmartPtr<WaitingHandler> handler = new WaitingHandler();
    // The call returns the instance id right away; the result arrives later through handler.
    const int32_t id = proxy->createPluginInstance(
        2, String(ZELVOR_TEST_CLAP_PLUGIN_PATH), String("com.zelvor.test.gain"), String(),
        String(), 0, false, 44100, kFrames, false, 0, String("Dummy"), String("Dummy"), handler,
        nullptr);
    SmartPtr<PluginHostReply> reply = handler->wait();
    // A null reply (a timeout or an error) and a reply of another type both end up in the skip
    // below.
    auto* created = dynamic_cast<CreatePluginInstanceReply*>(reply.get());
    if (!created || !created->_ioState) {
        state.SkipWithError("the host did not create the test plug-in");
        proxy->shutdown();
        return;
    }
    SmartPtr<PluginAudioContext> context =
        proxy->createAudioContext(id, *created->_ioState, kFrames);
    // The context is attached to slot 0 and processing is started before the timed loop, so
    // neither step is counted.
    context->attachToThread(0);
    context->startProcessing();
    std::vector<double> micros;
    float value = 0;
    float sink = 0;
    for (auto _ : state) {
        const auto begin = Clock::now();
        fillInput(context->getInputChannels(), value);
        context->process(kFrames, true, false);
        sink += readOutput(context->getOutputChannels());
        const auto end = Clock::now();
        const double seconds = std::chrono::duration<double>(end - begin).count();
        state.SetIterationTime(seconds);
        micros.push_back(seconds * 1e6);
        // Each block writes a new input value, so no block repeats the previous block's data.
        value += 1.0f;
    }
    benchmark::DoNotOptimize(sink);
    // Teardown runs in order: processing stops, the context detaches from its slot, and the
    // context and reply are dropped before the proxy shuts down.
    context->stopProcessing();
    context->detachFromThread();
    context = nullptr;
    reply = nullptr;
    proxy->shutdown();
    proxy = nullptr;
    PluginAudioThreadContextManager::release();
    reportLatencyPercentiles(state, micros);
}

void BM_BareTwoProcessExchange(benchmark::State& state)
{
    // samples is 256 × 2 = 512, so the mapping holds 1024 floats: inputs at 0..511 and outputs at
    // 512..1023.
    const size_t samples = static_cast<size_t>(kFrames) * kChannels;
    // Input and output buffers shared by the two processes, as the slot is.
    auto* shared = static_cast<float*>(mmap(nullptr, samples * 2 * sizeof(float),
                                            PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS,
                                            -1, 0));
    int sockets[2];
    if (shared == MAP_FAILED || socketpair(AF_UNIX, SOCK_STREAM, 0, sockets) != 0) {
        state.SkipWithError("no shared memory or socket pair");
        return;
    }
    // The child inherits the MAP_SHARED mapping, so both processes see each other's writes to the
    // same buffers.
    const pid_t child = fork();
    if (child == 0) {
        close(sockets[0]);
        unsigned char command[kCommandBytes];
        for (;;) {
            size_t got = 0;
            // Reads until all 15 bytes have arrived. End of file, which happens when the parent
            // closes its socket, ends the child with _exit(0).
            while (got < kCommandBytes) {
                const ssize_t n = read(sockets[1], command + got, kCommandBytes - got);
                if (n <= 0)
                    _exit(0);
                got += static_cast<size_t>(n);
            }
            // One memcpy moves all 512 input samples, the same amount as the two channel copies on
            // the host path.
            std::memcpy(shared + samples, shared, samples * sizeof(float));
            const int32_t answer = 1;
            if (write(sockets[1], &answer, sizeof answer) != sizeof answer)
                _exit(1);
        }
    }
    close(sockets[1]);
    // Channel 1 starts kFrames floats after channel 0, in both the input half and the output half.
    float* inputs[kChannels] = {shared, shared + kFrames};
    float* outputs[kChannels] = {shared + samples, shared + samples + kFrames};
    std::vector<double> micros;
    unsigned char command[kCommandBytes] = {3};
    float value = 0;
    float sink = 0;
    for (auto _ : state) {
        const auto begin = Clock::now();
        fillInput(inputs, value);
        // A failed write ends the timed loop early.
        if (write(sockets[0], command, kCommandBytes) != static_cast<ssize_t>(kCommandBytes))
            break;
        int32_t answer = 0;
        size_t got = 0;
        while (got < sizeof answer) {
            const ssize_t n =
                read(sockets[0], reinterpret_cast<char*>(&answer) + got, sizeof answer - got);
            if (n <= 0)
                break;
            got += static_cast<size_t>(n);
        }
        sink += readOutput(outputs);
        const auto end = Clock::now();
        const double seconds = std::chrono::duration<double>(end - begin).count();
        state.SetIterationTime(seconds);
        micros.push_back(seconds * 1e6);
        value += 1.0f;
    }
    benchmark::DoNotOptimize(sink);
    // Closing the parent's end gives the child end of file, so it exits and waitpid reaps it.
    close(sockets[0]);
    waitpid(child, nullptr, 0);
    munmap(shared, samples * 2 * sizeof(float));
    reportLatencyPercentiles(state, micros);
}

}  // namespace

// The bare exchange runs both before and after the proxy path, so a change in the machine's load
// shows up on both sides.
BENCHMARK(BM_BareTwoProcessExchange)->UseManualTime()->Iterations(20000);
BENCHMARK(BM_ProxyBlockThroughHostProgram)->UseManualTime()->Iterations(20000);
BENCHMARK(BM_BareTwoProcessExchange)->UseManualTime()->Iterations(20000);

BENCHMARK_MAIN();
