#pragma once
// The test actions of the host program: "test <file or folder>" tests every plug-in found there
// in a sandbox (a host process of its own per plug-in, started as the engine starts it) and
// "test-local <file or folder>" hosts them in this process. This process plays the engine: it
// owns the shared audio memory and runs the PluginHost's main loop, which handles the proxies'
// responses, while a TestRunThread tests. The report goes to standard output and to
// "test-results.txt" in the current directory.
//
// Threads: the entry's (main) thread.
#include <cstdint>
#include <vector>

#include "base/core/String.h"
#include "tools/PluginTestCase.h"

class PluginHost;

namespace plugin_test_runner {

// Plug-in folders nested deeper than this are not searched.
constexpr int32_t MAX_FOLDER_DEPTH = 32;

// Collects the test cases of a native path (file or folder, depth first, in listing order);
// modules that fail to load are recorded as failed with an empty id. Links are followed, but
// each folder is searched once (a link back into a searched folder ends there).
void collectTestCases(PluginHost& host, const base::core::String& nativePath,
                      std::vector<PluginTestCase>& testCases, TestResults& results);

// The action: sandboxed with the program's own executable path, or in process. Returns the
// exit code: the number of failed plug-ins, at most 255 (exit codes are 8-bit). A host that
// does not answer within replyTimeoutMillis fails its plug-in.
int32_t runTests(bool sandboxed, const base::core::String& executablePath,
                 const base::core::String& nativePath, int32_t replyTimeoutMillis = 30000);

}  // namespace plugin_test_runner
