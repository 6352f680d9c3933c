#pragma once

// SeedWriter: writes a fuzz target's seed inputs, made by the project's own writers, as one
// file per seed into a folder (build-fuzz/seeds/<target>/). A fuzzer that starts from real
// messages, texts and records reaches the deep branches of a reader in seconds instead of
// having to guess a valid header first.
//
// Every target defines writeFuzzSeeds (FuzzTarget.h); the target program runs it when started
// with -write_seeds=FOLDER (FuzzMain.cpp) and ends.
//
// Threads: one thread, at start-up of the seed mode only.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "base/core/EndianMode.h"

namespace base::core {
class OutputStream;
}  // namespace base::core

namespace fuzz {

using Bytes = std::vector<uint8_t>;

class SeedWriter
{
public:
    // Creates the folder (and its parents) when missing.
    explicit SeedWriter(std::string folder);

    // One seed file named "<name>" (names must be unique within a target; '/' is not allowed).
    void add(const std::string& name, const Bytes& bytes);
    // Runs write against an in-memory stream of the given byte order and adds what it wrote,
    // after the prefix bytes (a target's selector byte, for example).
    void addWritten(const std::string& name, base::core::EndianMode mode,
                    const std::function<void(base::core::OutputStream&)>& write,
                    const Bytes& prefix = {});

    int count() const { return mCount; }

private:
    std::string mFolder;
    int mCount = 0;
};

// The bytes that write puts on an in-memory stream of the given byte order.
Bytes writtenBytes(base::core::EndianMode mode,
                   const std::function<void(base::core::OutputStream&)>& write);

}  // namespace fuzz
