// The seed mode shared by every fuzz target: "<target> -write_seeds=FOLDER" writes the target's
// seeds and ends, before libFuzzer parses its own flags (LLVMFuzzerInitialize runs first).

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>

#include "support/FuzzTarget.h"

namespace {

constexpr const char kSeedFlag[] = "-write_seeds=";

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    for (int i = 1; i < *argc; ++i) {
        const char* argument = (*argv)[i];
        if (std::strncmp(argument, kSeedFlag, sizeof(kSeedFlag) - 1) != 0)
            continue;
        std::string folder = argument + sizeof(kSeedFlag) - 1;
        try {
            fuzz::SeedWriter seeds(folder);
            fuzz::writeFuzzSeeds(seeds);
            std::fprintf(stderr, "%s: wrote %d seeds to %s\n", (*argv)[0], seeds.count(),
                         folder.c_str());
        } catch (const std::exception& e) {
            std::fprintf(stderr, "%s: writing seeds failed: %s\n", (*argv)[0], e.what());
            std::exit(1);
        } catch (...) {
            std::fprintf(stderr, "%s: writing seeds failed\n", (*argv)[0]);
            std::exit(1);
        }
        std::exit(0);
    }
    return 0;
}

namespace fuzz {

void failCheck(const char* condition, const char* file, int line)
{
    std::fprintf(stderr, "FUZZ_CHECK failed: %s at %s:%d\n", condition, file, line);
    std::abort();
}

}  // namespace fuzz
