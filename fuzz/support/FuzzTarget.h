#pragma once

// What every fuzz target file in fuzz/ defines: the libFuzzer entry point and its seed writer.
//
//   #include "support/FuzzTarget.h"
//
//   extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
//   {
//       ... read data with the reader under test; expected failures are the reader's own
//       exceptions, caught here; anything else (a crash, a sanitizer report, an unexpected
//       exception, a failed FUZZ_CHECK) is a finding ...
//       return 0;
//   }
//
//   void fuzz::writeFuzzSeeds(fuzz::SeedWriter& seeds)
//   {
//       seeds.addWritten("name", base::core::LittleEndian, [](auto& out) { ... real writer ... });
//   }
//
// The program of a target is fuzz/<File>.cpp plus fuzz/support/ (FuzzMain.cpp gives it the
// -write_seeds=FOLDER mode). Threads: libFuzzer calls the entry point on one thread.

#include <cstddef>
#include <cstdint>

#include "base/core/OutputStream.h"
#include "support/SeedWriter.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace fuzz {

// Writes the target's seed inputs with the project's own writers.
void writeFuzzSeeds(SeedWriter& seeds);

// Reports a broken property of the code under test (what, where) on standard error and
// aborts, so that libFuzzer keeps the input as a crash artifact.
[[noreturn]] void failCheck(const char* condition, const char* file, int line);

}  // namespace fuzz

// A property that must hold for every input; unlike an assertion it is never compiled out.
#define FUZZ_CHECK(condition)                                   \
    do {                                                        \
        if (!(condition))                                       \
            ::fuzz::failCheck(#condition, __FILE__, __LINE__);  \
    } while (false)
