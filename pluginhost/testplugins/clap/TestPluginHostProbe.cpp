// The host probe (see TestPluginHostProbe.h): every host call is handed to the test's listener.
#include "TestPluginHostProbe.h"

#include <atomic>
#include <cstring>
#include <new>

#include "TestPluginModes.h"
#include "clap/abi/PluginFeatures.h"
#include "clap/abi/ext/PosixFdSupport.h"
#include "clap/abi/ext/ThreadPool.h"
#include "clap/abi/ext/TimerSupport.h"

namespace zelvor::testplugin {

namespace {

const char* const kProbeFeatures[] = {CLAP_PLUGIN_FEATURE_AUDIO_EFFECT, nullptr};

const clap_plugin_descriptor kProbeDescriptor = {
    CLAP_VERSION, kHostProbeId, "Test Host Probe", kVendor, "https://example.invalid/test", "", "", kVersion,
    "Hands the host's callbacks to the test", kProbeFeatures};

// HostProbe owns the clap_plugin it hands out. plugin_data points back at the object, so the
// capture-free lambdas and static functions below, which only get the clap_plugin pointer, can
// reach its listener.
class HostProbe {
public:
    explicit HostProbe(const clap_host* host) {
        plugin_.desc = &kProbeDescriptor;
        plugin_.plugin_data = this;
        plugin_.init = [](const clap_plugin*) noexcept { return true; };
        // Deletes the whole HostProbe, including plugin_ itself, so the host's clap_plugin pointer
        // is dangling once destroy returns.
        plugin_.destroy = [](const clap_plugin* plugin) noexcept { delete from(plugin); };
        plugin_.activate = [](const clap_plugin* plugin, double, uint32_t, uint32_t) noexcept {
            // The listener is read again on every call, so a listener set or cleared between calls
            // takes effect at once. A null listener, or a null onActivate, still lets activate
            // answer true.
            if (const ProbeListener* listener = from(plugin)->listener_.load())
                if (listener->onActivate != nullptr) listener->onActivate(listener->context);
            return true;
        };
        plugin_.deactivate = [](const clap_plugin*) noexcept {};
        plugin_.start_processing = [](const clap_plugin*) noexcept { return true; };
        plugin_.stop_processing = [](const clap_plugin*) noexcept {};
        plugin_.reset = [](const clap_plugin*) noexcept {};
        plugin_.process = [](const clap_plugin*, const clap_process*) noexcept -> clap_process_status {
            return CLAP_PROCESS_CONTINUE;
        };
        plugin_.get_extension = &getExtension;
        plugin_.on_main_thread = &onMainThread;
        (void)host;
    }

    const clap_plugin* plugin() const { return &plugin_; }

private:
    // Valid only for pointers made by createHostProbe, whose plugin_data the constructor set to
    // the probe.
    static HostProbe* from(const clap_plugin* plugin) { return static_cast<HostProbe*>(plugin->plugin_data); }

    // The tables are function statics shared by every probe object. Each entry finds its own probe
    // through from(p), so one table serves every instance.
    static const void* getExtension(const clap_plugin* plugin, const char* id) noexcept {
        static const clap_plugin_timer_support timers = {[](const clap_plugin* p, clap_id timerId) noexcept {
            if (const ProbeListener* listener = from(p)->listener_.load())
                if (listener->onTimer != nullptr) listener->onTimer(listener->context, timerId);
        }};
        static const clap_plugin_posix_fd_support fds = {[](const clap_plugin* p, int fd, uint32_t flags) noexcept {
            if (const ProbeListener* listener = from(p)->listener_.load())
                if (listener->onFd != nullptr) listener->onFd(listener->context, fd, flags);
        }};
        static const clap_plugin_thread_pool pool = {[](const clap_plugin* p, uint32_t index) noexcept {
            if (const ProbeListener* listener = from(p)->listener_.load())
                if (listener->exec != nullptr) listener->exec(listener->context, index);
        }};
        // Storing a null listener turns every callback back into a no-op.
        static const HostProbeExtension probe = {
            [](const clap_plugin* p, const ProbeListener* listener) { from(p)->listener_.store(listener); },
            [](const clap_plugin* p, bool offered) {
                // Writes the plug-in struct itself, so a host that reads on_main_thread after this
                // call sees null when offered is false.
                from(p)->plugin_.on_main_thread = offered ? &onMainThread : nullptr;
            }};
        // A null id answers null before any strcmp sees it.
        if (id == nullptr) return nullptr;
        if (std::strcmp(id, CLAP_EXT_TIMER_SUPPORT) == 0) return &timers;
        if (std::strcmp(id, CLAP_EXT_POSIX_FD_SUPPORT) == 0) return &fds;
        if (std::strcmp(id, CLAP_EXT_THREAD_POOL) == 0) return &pool;
        if (std::strcmp(id, kHostProbeExtension) == 0) return &probe;
        (void)plugin;
        return nullptr;
    }

    static void onMainThread(const clap_plugin* plugin) noexcept {
        if (const ProbeListener* listener = from(plugin)->listener_.load())
            if (listener->onMainThread != nullptr) listener->onMainThread(listener->context);
    }

    clap_plugin plugin_{};
    // Atomic because setListener and the callbacks can run on different threads, and each callback
    // reads it with a single load.
    std::atomic<const ProbeListener*> listener_{nullptr};
};

}  // namespace

const clap_plugin_descriptor* hostProbeDescriptor() { return &kProbeDescriptor; }

const clap_plugin* createHostProbe(const clap_host* host) {
    // The nothrow new keeps an allocation failure from throwing out through the C factory. The
    // factory then answers null instead.
    auto* probe = new (std::nothrow) HostProbe(host);
    return probe != nullptr ? probe->plugin() : nullptr;
}

}  // namespace zelvor::testplugin
