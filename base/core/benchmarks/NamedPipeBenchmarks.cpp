// Round trip of one audio command over a named pipe between two processes: the
// engine side writes a 15-byte command and waits for a 4-byte answer, the host
// side (a second process started from this program) reads the command and
// answers. The same exchange over a bare socketpair between the same two kinds
// of process is the floor the pipe streams are measured against.
//
// Latencies are taken per round trip; the p50, p99 and p99.9 figures appear as
// counters (nanoseconds).
#include "base/core/ChildProcess.h"
#include "base/core/Exception.h"
#include "base/core/NamedPipe.h"

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

using namespace base::core;

namespace {

constexpr size_t kCommandSize = 15;
constexpr size_t kAnswerSize = 4;
constexpr int64_t kRoundTrips = 200000;
constexpr int kWarmUp = 2000;

std::string selfPath() {
    char buffer[4096];
    ssize_t length = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    return length > 0 ? std::string(buffer, static_cast<size_t>(length)) : std::string();
}

// ---- host side (the second process) ----

int echoOverPipe(const char* name) {
    SmartPtr<NamedPipe> pipe = NamedPipe::open(String(name), nullptr, true, true);
    InputStream& in = *pipe->getInputStream();
    OutputStream& out = *pipe->getOutputStream();
    uint8_t command[kCommandSize];
    try {
        for (;;) {
            in.readFully(command, kCommandSize);
            out.writeInt32(command[0]);
            out.flush();
        }
    } catch (const EOSException&) {
        return 0;
    }
}

bool sendAll(int descriptor, const void* bytes, size_t count) {
    const char* next = static_cast<const char*>(bytes);
    while (count > 0) {
        ssize_t sent = send(descriptor, next, count, MSG_NOSIGNAL);
        if (sent <= 0) return false;
        next += sent;
        count -= static_cast<size_t>(sent);
    }
    return true;
}

bool receiveAll(int descriptor, void* bytes, size_t count) {
    char* next = static_cast<char*>(bytes);
    while (count > 0) {
        ssize_t received = recv(descriptor, next, count, 0);
        if (received <= 0) return false;
        next += received;
        count -= static_cast<size_t>(received);
    }
    return true;
}

int echoOverSocket(int descriptor) {
    uint8_t command[kCommandSize];
    while (receiveAll(descriptor, command, kCommandSize)) {
        uint32_t answer = command[0];
        if (!sendAll(descriptor, &answer, kAnswerSize)) break;
    }
    return 0;
}

// ---- engine side ----

void reportPercentiles(benchmark::State& state, std::vector<int64_t>& nanos) {
    std::sort(nanos.begin(), nanos.end());
    auto at = [&](double fraction) {
        size_t index = static_cast<size_t>(fraction * static_cast<double>(nanos.size() - 1));
        return static_cast<double>(nanos[index]);
    };
    state.counters["p50_ns"] = at(0.50);
    state.counters["p99_ns"] = at(0.99);
    state.counters["p99.9_ns"] = at(0.999);
    state.counters["round_trips"] = static_cast<double>(nanos.size());
}

template <class RoundTrip>
void measure(benchmark::State& state, RoundTrip roundTrip) {
    for (int i = 0; i < kWarmUp; ++i) roundTrip();
    std::vector<int64_t> nanos;
    nanos.reserve(static_cast<size_t>(kRoundTrips));
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        roundTrip();
        auto end = std::chrono::steady_clock::now();
        nanos.push_back(std::chrono::duration_cast<std::chrono::nanoseconds>(end - start).count());
    }
    reportPercentiles(state, nanos);
}

void BM_NamedPipeRoundTrip(benchmark::State& state) {
    std::string name = "bench-" + std::to_string(getpid());
    SmartPtr<NamedServerPipe> server = new NamedServerPipe(String(name.c_str()), true, true);
    SmartPtr<ChildProcess> host = new ChildProcess();
    host->start({String(selfPath().c_str()), String("--echo-pipe"), String(name.c_str())});
    SmartPtr<NamedPipe> pipe = server->waitForConnection(nullptr);
    InputStream& in = *pipe->getInputStream();
    OutputStream& out = *pipe->getOutputStream();
    uint8_t command[kCommandSize] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
    measure(state, [&] {
        out.write(command, kCommandSize);
        out.flush();
        benchmark::DoNotOptimize(in.readInt32());
    });
    pipe = nullptr;
    server = nullptr;
    host->waitForExit();
}

void BM_SocketpairRoundTrip(benchmark::State& state) {
    int pair[2];
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, pair) != 0) {
        state.SkipWithError("socketpair failed");
        return;
    }
    // Only the host's end crosses to the child: it must see end of stream when
    // this side closes.
    fcntl(pair[0], F_SETFD, FD_CLOEXEC);
    SmartPtr<ChildProcess> host = new ChildProcess();
    host->start({String(selfPath().c_str()), String("--echo-socket"),
                 String(std::to_string(pair[1]).c_str())});
    close(pair[1]);
    uint8_t command[kCommandSize] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
    uint32_t answer = 0;
    measure(state, [&] {
        sendAll(pair[0], command, kCommandSize);
        receiveAll(pair[0], &answer, kAnswerSize);
        benchmark::DoNotOptimize(answer);
    });
    close(pair[0]);
    host->waitForExit();
}

BENCHMARK(BM_NamedPipeRoundTrip)->Iterations(kRoundTrips)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SocketpairRoundTrip)->Iterations(kRoundTrips)->UseRealTime()->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::strcmp(argv[1], "--echo-pipe") == 0) return echoOverPipe(argv[2]);
    if (argc == 3 && std::strcmp(argv[1], "--echo-socket") == 0) return echoOverSocket(std::atoi(argv[2]));
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
