// What a save that replaces a file costs (FileReplacement: the exclusive create, the write
// through its descriptor, the sync before the rename, the rename), for files of the sizes that
// presets and plug-in states have. "Unsynced" does the same steps by hand without the sync: the
// lower bound, so that the difference is what keeping the old file safe over a crash costs.
//
// The files go to a folder made in the working folder (the disk the user's files are on, where
// the system's temporary folder may be in memory); run it from the build folder.

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "base/core/OutputStream.h"
#include "base/core/SmartPtr.h"
#include "base/core/String.h"
#include "plugin/FileReplacement.h"

namespace {

// A folder for the run's files, removed at the end.
class BenchmarkFolder
{
public:
    BenchmarkFolder()
    {
        char pattern[] = "file-replacement-XXXXXX";
        if (::mkdtemp(pattern) != nullptr)
            mPath = pattern;
    }
    ~BenchmarkFolder()
    {
        if (mPath.empty())
            return;
        ::unlink((mPath + "/preset").c_str());
        ::rmdir(mPath.c_str());
    }
    const std::string& path() const { return mPath; }

private:
    std::string mPath;
};

void replaceWithFileReplacement(benchmark::State& state)
{
    BenchmarkFolder folder;
    if (folder.path().empty()) {
        state.SkipWithError("no folder for the files");
        return;
    }
    const base::core::String target((folder.path() + "/preset").c_str());
    const std::vector<char> bytes(static_cast<size_t>(state.range(0)), 'x');
    for (auto _ : state) {
        FileReplacement replacement(target);
        base::core::SmartPtr<base::core::OutputStream> out =
            replacement.openStream(64 * 1024, base::core::BigEndian);
        out->write(bytes.data(), bytes.size());
        out->close();
        replacement.commit();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0));
}

void replaceUnsynced(benchmark::State& state)
{
    BenchmarkFolder folder;
    if (folder.path().empty()) {
        state.SkipWithError("no folder for the files");
        return;
    }
    const std::string target = folder.path() + "/preset";
    const std::string temporary = target + ".0000000000000000.tmp";
    const std::vector<char> bytes(static_cast<size_t>(state.range(0)), 'x');
    for (auto _ : state) {
        const int fd =
            ::open(temporary.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        const bool written =
            fd >= 0 && ::write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
        if (!written || ::fchmod(fd, 0644) != 0 || ::close(fd) != 0 ||
            ::rename(temporary.c_str(), target.c_str()) != 0) {
            state.SkipWithError("a step failed");
            return;
        }
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0));
}

// Preset and state sizes, in real time: a save's cost is mostly waiting for the disk.
void saveSizes(benchmark::internal::Benchmark* run)
{
    run->Arg(1024)->Arg(64 * 1024)->Arg(1024 * 1024)->Unit(benchmark::kMicrosecond)->UseRealTime();
}

}  // namespace

BENCHMARK(replaceWithFileReplacement)->Apply(saveSizes);
BENCHMARK(replaceUnsynced)->Apply(saveSizes);

BENCHMARK_MAIN();
