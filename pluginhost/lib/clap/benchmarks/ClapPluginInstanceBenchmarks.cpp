// The parameter work of a CLAP instance on the installed CLAP modules: a full scan of the first
// plug-in's parameters (get_info, value names, origin, records) and the value-text round trip
// of every parameter (value_to_text of the current value, text_to_value of that text). One
// benchmark per module zam-plugins installed in /usr/lib/clap; report the median (--benchmark_repetitions=N).

#include <benchmark/benchmark.h>


#include <algorithm>
#include <string>
#include <vector>

#include "base/core/SmartPtr.h"
#include "base/core/String.h"
#include "clap/ClapPlugin.h"
#include "clap/ClapPluginInstance.h"
#include "host/PluginHost.h"
#include "support/ZamPluginFiles.h"

namespace {

using base::core::SmartPtr;
using base::core::String;

// One module, its first plug-in created and activated on this thread as the host's main thread.
struct Subject {
    explicit Subject(PluginHost& host, const std::string& path)
        : module(new ClapPlugin(&host, String(path.c_str())))
    {
        module->load();
        std::vector<String> ids;
        module->listPluginIds(ids);
        if (ids.empty())
            return;
        SmartPtr<PluginInstance> created;
        module->createInstance(created, 1, ids.front(), 48000, 512, true, 0, String(), String());
        instance = SmartPtr<ClapPluginInstance>(dynamic_cast<ClapPluginInstance*>(created.get()));
        instance->activate();
        instance->rebuildParameterList();
    }
    ~Subject()
    {
        if (instance)
            instance->shutDown();
    }

    SmartPtr<ClapPlugin> module;
    SmartPtr<ClapPluginInstance> instance;
};

void scanParameters(benchmark::State& state, PluginHost& host, const std::string& path)
{
    Subject subject(host, path);
    if (!subject.instance) {
        state.SkipWithError("no plug-in");
        return;
    }
    for (auto _ : state) {
        subject.instance->rebuildParameterList();
        benchmark::DoNotOptimize(subject.instance->getParameters().data());
    }
    state.counters["parameters"] = static_cast<double>(subject.instance->getParameters().size());
}

void valueTextRoundTrip(benchmark::State& state, PluginHost& host, const std::string& path)
{
    Subject subject(host, path);
    if (!subject.instance) {
        state.SkipWithError("no plug-in");
        return;
    }
    for (auto _ : state) {
        for (const auto& parameter : subject.instance->getParameters()) {
            const String text = subject.instance->getCurrentParameterValueText(*parameter);
            benchmark::DoNotOptimize(subject.instance->getParameterNormalizedValueFromText(*parameter, text));
        }
    }
    state.counters["parameters"] = static_cast<double>(subject.instance->getParameters().size());
}

}  // namespace

int main(int argc, char** argv)
{
    // zam-plugins' modules only: the folder may hold other packages' too, and figures are
    // compared across machines.
    const std::vector<std::string> paths = zelvor_test::zamPluginFiles("/usr/lib/clap", ".clap");
    SmartPtr<PluginHost> host = PluginHost::create(false);
    host->initPlatform();
    for (const std::string& path : paths) {
        const std::string name = path.substr(path.rfind('/') + 1);
        PluginHost& h = *host;
        benchmark::RegisterBenchmark(("ClapParameterScan/" + name).c_str(),
                                     [&h, path](benchmark::State& state) { scanParameters(state, h, path); })
            ->Unit(benchmark::kMicrosecond);
        benchmark::RegisterBenchmark(("ClapValueTextRoundTrip/" + name).c_str(),
                                     [&h, path](benchmark::State& state) { valueTextRoundTrip(state, h, path); })
            ->Unit(benchmark::kMicrosecond);
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
