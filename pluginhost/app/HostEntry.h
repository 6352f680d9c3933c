#pragma once

// The entry of the plug-in host program ZelvorPluginHost-X64-AVX2: the start-up that every
// action shares (scratch allocator, short-lived pools, application start), the dispatch on the
// action word in the first argument, the "host" action and the argument checks of the others,
// which then run the tools of pluginhost/tools (docs/tools.md): "metadata", "test",
// "test-local", "check-dpi-aware", "preset-discovery-list", "preset-discovery-scan",
// "clap-plugin-state-converter" and "clap-plugin-state-converter-scan".
//
//   ZelvorPluginHost-X64-AVX2 host <client> <pipe id> <audio threads> <rate> <block>
//                             dpi-aware|not-dpi-aware <shared memory> [options]
//
// Exit codes are 8-bit on Linux: -1 arrives as 255. exitProcess ends the process at once (the
// log streams are flushed first; no exit handlers or static destructors run).
//
// Threads: everything here runs on the process's first thread, which becomes the host's main
// thread.

#include <cstdint>

#include "base/core/String.h"

// What argument 9 of the "host" action asks for: "trace" anywhere in it switches the host's
// request tracing on, "debug" anywhere waits for a debugger at start-up; one text may do both.
struct HostOptions
{
    bool trace = false;
    bool debug = false;
};
HostOptions parseHostOptions(const base::core::String& options);

// The program entry behind main: argv as the system gives it (UTF-8).
int32_t runHostProgram(int argc, char** argv);

// Writes the usage text on standard output, one line per println.
void printUsage();

// Ends the process at once with code (the log streams are flushed first).
[[noreturn]] void exitProcess(int32_t code);

// The shutdown callback handed to the base library: asks the current host to shut down.
void onShutdownRequested();
