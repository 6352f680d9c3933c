#pragma once
// The host probe of the test plug-in (id kHostProbeId): a plug-in that does nothing itself but
// hands every callback the host makes into it (timers, descriptors, thread-pool tasks,
// on_main_thread, activate) to a listener that the test installs through the probe's own
// extension. Tests of the host's callbacks thus run their checks inside real plug-in calls of a
// module loaded with dlopen, on whichever thread the host chose.
//
// The listener's functions are called on the thread of the host's call; the test keeps the
// listener alive while the plug-in exists. Without a listener every callback does nothing.
#include <cstdint>

#include "clap/abi/Host.h"
#include "clap/abi/Plugin.h"

namespace zelvor::testplugin {

inline constexpr char kHostProbeExtension[] = "com.zelvor.test.host-probe";

struct ProbeListener {
    void* context;
    void (*onTimer)(void* context, clap_id timerId);
    void (*onFd)(void* context, int fd, uint32_t flags);
    void (*exec)(void* context, uint32_t taskIndex);
    void (*onMainThread)(void* context);
    // Inside clap_plugin.activate, before it answers true.
    void (*onActivate)(void* context);
};

struct HostProbeExtension {
    void (*setListener)(const clap_plugin* plugin, const ProbeListener* listener);
    // Offers clap_plugin.on_main_thread (true, the default) or leaves it null (false).
    void (*setOnMainThreadOffered)(const clap_plugin* plugin, bool offered);
};

// The probe's descriptor and factory function (TestPluginEntry.cpp lists it last).
const clap_plugin_descriptor* hostProbeDescriptor();
const clap_plugin* createHostProbe(const clap_host* host);

}  // namespace zelvor::testplugin
