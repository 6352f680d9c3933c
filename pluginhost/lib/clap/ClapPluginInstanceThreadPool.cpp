// The thread pool offered to the plug-in ("clap.thread-pool"): the plug-in's tasks of one
// request run on the host's "PluginsThreadPool" and on the requesting audio thread, through a
// ring of reusable parallel-for objects made with the instance, so a request allocates nothing.
//
// Threads: request_exec is served on the instance's audio thread only; tasks run on pool
// threads and the audio thread. The ring and requestExecCount belong to the audio thread while
// it processes; requestExecBusy guards against a nested request.

#include <cstring>

#include "base/core/StringBuilder.h"
#include "base/core/Thread.h"
#include "clap/ClapCallBoundary.h"
#include "clap/ClapPluginInstance.h"
#include "host/PluginHost.h"

using base::core::SmartPtr;
using base::core::String;

namespace {

constexpr clap_host_thread_pool kThreadPoolTable = {&ClapPluginInstance::clapThreadPoolRequestExec};

// The calling thread's id without a system call per request.
uint32_t callingThreadId()
{
    thread_local const uint32_t id = base::core::Thread::getCurrentThreadId();
    return id;
}

}  // namespace

const void* ClapPluginInstance::threadPoolHostExtension(const char* id)
{
    return id != nullptr && std::strcmp(id, CLAP_EXT_THREAD_POOL) == 0 ? &kThreadPoolTable : nullptr;
}

std::array<ClapPluginInstance::ThreadPoolRingSlot, ClapPluginInstance::kThreadPoolRingSize>
ClapPluginInstance::makeThreadPoolRing(ClapPluginInstance* instance, base::core::Semaphore* done)
{
    std::array<ThreadPoolRingSlot, kThreadPoolRingSize> ring;
    for (ThreadPoolRingSlot& slot : ring)
        slot.parallel = SmartPtr<ThreadPoolParallelFor>(new ThreadPoolParallelFor(instance, done));
    return ring;
}

void ClapPluginInstance::threadPoolExec(int32_t index)
{
    const clap_plugin_thread_pool* pool = threadPoolExtension;
    const clap_plugin* plugin = clapPlugin;
    if (pool == nullptr || pool->exec == nullptr || plugin == nullptr)
        return;
    clapPluginCallVoid([&] { pool->exec(plugin, static_cast<uint32_t>(index)); });
}

bool ClapPluginInstance::clapThreadPoolRequestExec(const clap_host* host, uint32_t taskCount)
{
    ClapPluginInstance* self = fromHost(host);
    if (self == nullptr)
        return false;
    try {
        self->queryExtensions();
        const clap_plugin_thread_pool* pool = self->threadPoolExtension;
        if (pool == nullptr || pool->exec == nullptr) {
            self->reportMisbehaviour(self->requestExecWithoutInterfaceReported,
                                     String("The plugin called clap_host_thread_pool.request_exec() but did not "
                                            "provide a usable clap_plugin_thread_pool interface."));
            return false;
        }
        const uint32_t audioThread = self->audioThreadId.load();
        if (audioThread == 0 || audioThread != callingThreadId()) {
            self->reportMisbehaviour(self->requestExecOffAudioThreadReported,
                                     String("clap_host_thread_pool.request_exec must be called from the audio thread."));
            return false;
        }
        bool idle = false;
        if (!self->requestExecBusy.compare_exchange_strong(idle, true)) {
            self->reportMisbehaviour(self->requestExecRecursiveReported,
                                     String("clap_host_thread_pool.request_exec called recursively."));
            return false;
        }
        // The parallel-for counts in int32: a larger count is refused (the plug-in runs its
        // tasks itself) rather than wrapped into a negative one that would run nothing.
        if (taskCount > static_cast<uint32_t>(INT32_MAX)) {
            self->requestExecBusy.store(false, std::memory_order_release);
            return false;
        }
        const int32_t count = static_cast<int32_t>(taskCount);
        SmartPtr<CountedThreadPool> counted;
        if (count > 1 && self->requestExecCount < kThreadPoolRingSize && self->host != nullptr)
            counted = self->host->acquireThreadPool();
        if (!counted) {
            // One task, the ring used up in this process call, or no pool yet: inline.
            for (int32_t i = 0; i < count; ++i)
                self->threadPoolExec(i);
            self->requestExecBusy.store(false, std::memory_order_release);
            return true;
        }
        ThreadPoolRingSlot& slot = self->threadPoolRing[static_cast<size_t>(self->requestExecCount % kThreadPoolRingSize)];
        ++self->requestExecCount;
        // Meanwhile no thread counts as the audio thread: is_audio_thread answers false in the
        // tasks, and a request from a task is refused.
        self->audioThreadId = 0;
        // Starting waits until the participants of this object's last run have left; only then
        // may the slot let go of the pool they ran on.
        slot.parallel->execute(counted->pool(), count);
        slot.pool = std::move(counted);
        self->audioThreadId = audioThread;
        self->requestExecBusy.store(false, std::memory_order_release);
        return true;
    } catch (...) {
        // Nothing above throws but the report's text building; the plug-in gets the failure.
        return false;
    }
}
