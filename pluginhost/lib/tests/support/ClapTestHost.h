#pragma once
// Test helper: a minimal CLAP host record for driving a plug-in in a test. It counts the
// plug-in's requests and callbacks (atomics: plug-ins may call from any thread) and offers
// the host extensions a test asks for: log (kept, and optionally written to a descriptor),
// thread-check, thread-pool (runs the tasks inline on the caller, or refuses), latency and
// params. Not the host's real implementation, only a probe.
#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "clap/abi/Host.h"
#include "clap/abi/Plugin.h"

namespace zelvor_test {

class ClapTestHost {
public:
    struct Options {
        bool offerExtensions = true;   // false: get_extension answers null for every id
        bool refuseThreadPool = false;  // request_exec answers false without running anything
        int logDescriptor = -1;         // each log text is also written there, one line each
    };

    ClapTestHost();
    explicit ClapTestHost(Options options);
    ClapTestHost(const ClapTestHost&) = delete;
    ClapTestHost& operator=(const ClapTestHost&) = delete;

    const clap_host* host() const { return &host_; }
    // The plug-in whose thread-pool tasks request_exec runs.
    void setPlugin(const clap_plugin* plugin) { plugin_ = plugin; }

    std::vector<std::string> logTexts() const;

    std::atomic<int> extensionQueries{0};
    std::atomic<int> restartRequests{0};
    std::atomic<int> processRequests{0};
    std::atomic<int> callbackRequests{0};
    std::atomic<int> latencyChanges{0};
    std::atomic<int> paramsRescans{0};
    std::atomic<int> flushRequests{0};
    std::atomic<int> threadPoolRequests{0};
    std::atomic<int> threadPoolTasksRun{0};
    // Calls of the [main] callbacks (latency changed, params rescan / request_flush) that did
    // not come from the thread that made this object.
    std::atomic<int> callsOffMainThread{0};

private:
    static ClapTestHost& from(const clap_host* host);
    void noteThread();

    Options options_;
    clap_host host_;
    const clap_plugin* plugin_ = nullptr;
    std::thread::id mainThread_;
    mutable std::mutex logMutex_;
    std::vector<std::string> logTexts_;
};

}  // namespace zelvor_test
