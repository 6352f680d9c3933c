/*
 * Plays a CLAP host for direct plug-in tests. It fills a clap_host whose host_data points back at
 * the object, answers get_extension with log, thread check, thread pool, latency and params
 * tables, and counts each call in public counters. The main thread is whichever thread built the
 * object, and calls that noteThread sees on other threads are counted. Log lines are kept under a
 * mutex and read back as a copy through logTexts.
 */
#include "support/ClapTestHost.h"

#include <unistd.h>

#include <cstring>

#include "clap/abi/ext/Latency.h"
#include "clap/abi/ext/Log.h"
#include "clap/abi/ext/Params.h"
#include "clap/abi/ext/ThreadCheck.h"
#include "clap/abi/ext/ThreadPool.h"

namespace zelvor_test {

ClapTestHost::ClapTestHost() : ClapTestHost(Options{}) {}

ClapTestHost::ClapTestHost(Options options) : options_(options), mainThread_(std::this_thread::get_id()) {
    host_.clap_version = CLAP_VERSION;
    host_.host_data = this;
    host_.name = "Zelvor test host";
    host_.vendor = "Zelvor";
    host_.url = "https://example.invalid";
    host_.version = "0.1";
    // The extension tables are static locals shared by every ClapTestHost; each callback finds its
    // own object from the clap_host pointer through from().
    host_.get_extension = [](const clap_host* host, const char* id) -> const void* {
        static const clap_host_log log = {[](const clap_host* h, clap_log_severity, const char* text) {
            ClapTestHost& self = from(h);
            std::string line = text != nullptr ? text : "";
            if (self.options_.logDescriptor >= 0) {
                std::string out = line + "\n";
                // Written to the descriptor before being stored; a short or failed write is
                // ignored.
                [[maybe_unused]] ssize_t written = ::write(self.options_.logDescriptor, out.data(), out.size());
            }
            // Locked because a plug-in may log from any thread.
            std::lock_guard<std::mutex> lock(self.logMutex_);
            self.logTexts_.push_back(line);
        }};
        static const clap_host_thread_check threadCheck = {
            [](const clap_host* h) { return std::this_thread::get_id() == from(h).mainThread_; },
            [](const clap_host* h) { return std::this_thread::get_id() != from(h).mainThread_; }};
        static const clap_host_thread_pool threadPool = {[](const clap_host* h, uint32_t tasks) {
            ClapTestHost& self = from(h);
            // Counted even when refused. Tasks run one after another on the calling thread, so
            // exec is never called concurrently here.
            self.threadPoolRequests++;
            // Refused when the option asks for it or no plug-in is set to run the tasks.
            if (self.options_.refuseThreadPool || self.plugin_ == nullptr) return false;
            auto* pool = static_cast<const clap_plugin_thread_pool*>(
                self.plugin_->get_extension(self.plugin_, CLAP_EXT_THREAD_POOL));
            if (pool == nullptr || pool->exec == nullptr) return false;
            for (uint32_t i = 0; i < tasks; ++i) {
                pool->exec(self.plugin_, i);
                self.threadPoolTasksRun++;
            }
            return true;
        }};
        static const clap_host_latency latency = {[](const clap_host* h) {
            from(h).noteThread();
            from(h).latencyChanges++;
        }};
        static const clap_host_params params = {
            [](const clap_host* h, uint32_t) {
                from(h).noteThread();
                from(h).paramsRescans++;
            },
            [](const clap_host*, clap_id, uint32_t) {},
            [](const clap_host* h) {
                from(h).noteThread();
                from(h).flushRequests++;
            }};
        ClapTestHost& self = from(host);
        // Every query is counted, including those refused below.
        self.extensionQueries++;
        // With offerExtensions off, every extension is withheld.
        if (!self.options_.offerExtensions || id == nullptr) return nullptr;
        if (std::strcmp(id, CLAP_EXT_LOG) == 0) return &log;
        if (std::strcmp(id, CLAP_EXT_THREAD_CHECK) == 0) return &threadCheck;
        if (std::strcmp(id, CLAP_EXT_THREAD_POOL) == 0) return &threadPool;
        if (std::strcmp(id, CLAP_EXT_LATENCY) == 0) return &latency;
        if (std::strcmp(id, CLAP_EXT_PARAMS) == 0) return &params;
        return nullptr;
    };
    host_.request_restart = [](const clap_host* h) { from(h).restartRequests++; };
    host_.request_process = [](const clap_host* h) { from(h).processRequests++; };
    host_.request_callback = [](const clap_host* h) { from(h).callbackRequests++; };
}

ClapTestHost& ClapTestHost::from(const clap_host* host) { return *static_cast<ClapTestHost*>(host->host_data); }

void ClapTestHost::noteThread() {
    if (std::this_thread::get_id() != mainThread_) callsOffMainThread++;
}

std::vector<std::string> ClapTestHost::logTexts() const {
    // A copy made under the lock, so callers can read it while the plug-in keeps logging.
    std::lock_guard<std::mutex> lock(logMutex_);
    return logTexts_;
}

}  // namespace zelvor_test
