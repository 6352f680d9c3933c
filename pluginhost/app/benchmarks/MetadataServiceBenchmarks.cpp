// The metadata of Debian's zam modules of the three formats (CLAP, VST 3, VST 2) read through
// one metadata session of the real host program, as the engine's metadata service reads it:
// this program listens, starts
// ZelvorPluginHost-X64-AVX2 "metadata", makes the handshake and asks for each module's
// metadata (command 1) once, then for each module a second time (the module is still loaded),
// then quits. Reported per iteration (one whole session) as manual time, with the median
// reply time per module of the first and the second pass, and a check that each module was
// loaded (and so unloaded) exactly once.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "ToolProgramRun.h"
#include "ToolWire.h"
#include "support/ZamPluginFiles.h"

using zelvor_test::Connection;
using zelvor_test::Listener;
using zelvor_test::ProgramInThread;
using zelvor_test::Wire;

namespace {

using Clock = std::chrono::steady_clock;

// A module and the format byte of command 1.
struct Module
{
    int format;
    std::string path;
};

constexpr int kVst2 = 0;
constexpr int kClap = 2;

// The zam modules of the three formats, each folder sorted: CLAP files, VST 3 bundles, VST 2
// libraries.
std::vector<Module> zamModules()
{
    struct Folder
    {
        int format;
        const char* path;
        const char* ending;
    };
    static const Folder kFolders[] = {
        {kClap, "/usr/lib/clap", ".clap"}, {1, "/usr/lib/vst3", ".vst3"}, {kVst2, "/usr/lib/vst", "-vst.so"}};
    std::vector<Module> modules;
    for (const Folder& folder : kFolders) {
        // zam-plugins' modules only: the folders may hold other packages' too.
        for (const std::string& path : zelvor_test::zamPluginFiles(folder.path, folder.ending))
            modules.push_back({folder.format, path});
    }
    return modules;
}

// Reads one whole reply of command 1; false when it was a failure reply.
bool readReply(const Connection& in, int format)
{
    if (in.byte() != 0) {
        in.int32();
        in.string();
        return false;
    }
    in.boolean();
    for (;;) {
        const int record = in.byte();
        if (record == 3)
            break;
        if (record == 4) {
            in.string();
            in.string();
            continue;
        }
        for (int i = 0; i < 5; ++i)
            in.string();
        for (int32_t n = in.int32(); n > 0; --n)
            in.int32();
        for (int32_t n = in.int32(); n > 0; --n)
            in.string();
        if (format == kVst2) {
            // Channel counts and the content-scale flag.
            in.int32();
            in.int32();
            in.boolean();
        }
    }
    // CLAP modules without preset discovery or state converters: two false flags; the other
    // formats: one.
    in.boolean();
    if (format == kClap)
        in.boolean();
    return true;
}

double median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

size_t countOf(const std::string& text, const std::string& part)
{
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++count;
    return count;
}

void BM_MetadataOfZamModulesInOneSession(benchmark::State& state)
{
    const std::vector<Module> modules = zamModules();
    if (modules.empty()) {
        state.SkipWithError("no zam modules in /usr/lib/clap, /usr/lib/vst3, /usr/lib/vst");
        return;
    }
    std::vector<double> firstPass;
    std::vector<double> secondPass;
    std::vector<double> startUp;
    std::map<std::string, std::vector<double>> perModule;
    bool loadedOnce = true;
    for (auto _ : state) {
        const auto sessionStart = Clock::now();
        Listener listener;
        ProgramInThread program({"metadata", std::to_string(listener.port()), "1", "2"});
        Connection service;
        if (!listener.accept(service)) {
            state.SkipWithError("the program did not connect");
            return;
        }
        service.int32();
        service.byte();
        service.int32();
        service.send(Wire().byte(0));
        service.int32();
        startUp.push_back(std::chrono::duration<double, std::milli>(Clock::now() - sessionStart).count());
        for (std::vector<double>* pass : {&firstPass, &secondPass}) {
            for (const auto& [format, path] : modules) {
                const auto start = Clock::now();
                service.send(Wire().byte(1).byte(format).string(path));
                if (!readReply(service, format)) {
                    state.SkipWithError(("failure reply for " + path).c_str());
                    return;
                }
                const double millis = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
                pass->push_back(millis);
                if (pass == &firstPass)
                    perModule[path].push_back(millis);
            }
        }
        service.send(Wire().byte(4));
        service.closedByPeer();
        const auto& result = program.finish();
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - sessionStart).count());
        for (const Module& module : modules)
            loadedOnce = loadedOnce && countOf(result.out, "PluginHost: Unloading plugin " + module.path + "\n") == 1;
    }
    // The first pass per module, for the slow ones.
    for (const auto& [path, times] : perModule)
        std::fprintf(stderr, "%-40s first-pass p50 %8.2f ms  max %8.2f ms\n", path.c_str(), median(times),
                     *std::max_element(times.begin(), times.end()));
    state.counters["modules"] = static_cast<double>(modules.size());
    state.counters["startup_ms_p50"] = median(startUp);
    state.counters["first_ms_per_module_p50"] = median(firstPass);
    state.counters["first_ms_per_module_max"] = *std::max_element(firstPass.begin(), firstPass.end());
    state.counters["again_ms_per_module_p50"] = median(secondPass);
    state.counters["each_module_loaded_once"] = loadedOnce ? 1 : 0;
}
BENCHMARK(BM_MetadataOfZamModulesInOneSession)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace

BENCHMARK_MAIN();
