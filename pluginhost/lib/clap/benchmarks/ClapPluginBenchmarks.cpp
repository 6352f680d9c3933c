// Reading the metadata of one installed CLAP module through ClapPlugin: load and initialise the
// module, list its ids, build the record of each, de-initialise and free it. One benchmark per
// module zam-plugins installed in /usr/lib/clap; report the median (--benchmark_repetitions=N).

#include <benchmark/benchmark.h>


#include <algorithm>
#include <string>
#include <vector>

#include "base/core/SmartPtr.h"
#include "base/core/String.h"
#include "clap/ClapPlugin.h"
#include "plugin/PluginMetadata.h"
#include "support/ZamPluginFiles.h"

namespace {

void readModuleMetadata(benchmark::State& state, const std::string& path)
{
    for (auto _ : state) {
        base::core::SmartPtr<ClapPlugin> plugin(new ClapPlugin(nullptr, base::core::String(path.c_str())));
        plugin->load();
        std::vector<base::core::String> ids;
        plugin->listPluginIds(ids);
        for (const base::core::String& id : ids) {
            base::core::SmartPtr<PluginMetadata> metadata = plugin->scanMetadata(id);
            benchmark::DoNotOptimize(metadata.get());
        }
        plugin->terminate();
        plugin->unload();
    }
}

}  // namespace

int main(int argc, char** argv)
{
    // zam-plugins' modules only: the folder may hold other packages' too, and figures are
    // compared across machines.
    const std::vector<std::string> paths = zelvor_test::zamPluginFiles("/usr/lib/clap", ".clap");
    for (const std::string& path : paths) {
        benchmark::RegisterBenchmark(("ClapModuleMetadata/" + path.substr(path.rfind('/') + 1)).c_str(),
                                     [path](benchmark::State& state) { readModuleMetadata(state, path); })
            ->Unit(benchmark::kMillisecond);
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
