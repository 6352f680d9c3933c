#pragma once

// RemotePluginHostProxyHandler: the host program's end of its one connection to the engine.
// It opens the main pipe and the shared audio memory, owns the request reader thread, writes the
// response batches the main thread produces, starts the audio threads (one per audio pipe, when
// an instance creation names one), makes the audio contexts of new instances and ends the
// process: code 0 after a shutdown request, code 1 when the connection is lost or a shutdown
// does not complete in time.
//
// Response batch on the main pipe: int32 count, then per response either int32 0 and the
// notification (type id, instance id, fields), or int32 async id, bool ok (false only for an
// error reply) and the reply's body; one flush per batch.
//
// Ownership: counted. Installs itself as the host's handler (the host does not count it); holds
// the main pipe, the audio thread group (which owns the audio threads) and the reader thread.
// Threads: constructed on the main thread. sendResponses, shutdown, startAudioThread and
// createAudioContext run on the main thread. onClientDied and exitWithCode may run on any
// thread and end the process there.

#include <cstdint>
#include <memory>

#include "base/core/NamedPipe.h"
#include "base/core/SmartPtr.h"
#include "base/core/String.h"
#include "base/core/ThreadGroup.h"
#include "host/PluginHostProxyHandler.h"

class RemotePluginHostProxyHandlerThread;

class RemotePluginHostProxyHandler : public PluginHostProxyHandler
{
public:
    // How the process ends itself (the program installs its own; the default is std::_Exit).
    using ProcessTerminator = void (*)(int32_t code);
    static void setProcessTerminator(ProcessTerminator terminator);

    // Opens the main pipe (as a client: no waiting) and the shared memory of audioThreadCount
    // slots, then starts the request reader. Failures throw (IOException) after undoing what
    // was done; the host then has no handler.
    RemotePluginHostProxyHandler(PluginHost& host, const base::core::String& pipeId,
                                 int32_t audioThreadCount,
                                 const base::core::String& sharedMemoryName);
    ~RemotePluginHostProxyHandler() override;

    void sendResponses(const ResponseQueue& queue) override;
    // The orderly end: stops the loop, the reader and the audio threads, then exits with 0.
    void shutdown() override;
    // Starts the audio thread that serves audio pipe n. An index outside 0..count-1 is refused
    // with an error line; a thread that is still running for that index is left alone.
    void startAudioThread(int32_t audioThreadIndex) override;
    base::core::SmartPtr<PluginAudioContext> createAudioContext(
        PluginInstance& instance, const PluginIOState& state) override;

    // Logs "PluginHost: Client died: <reason>" and exits with 1.
    [[noreturn]] static void onClientDied(const base::core::String& reason);
    // Logs "PluginHost: exiting with code <n>" and terminates the process at once.
    [[noreturn]] static void exitWithCode(int32_t code);

    int32_t getAudioThreadCount() const { return mAudioThreadCount; }

private:
    void stopAudioThreads();

    base::core::SmartPtr<base::core::NamedPipe> mMainPipe;
    base::core::SmartPtr<base::core::OutputStream> mOutput;
    const base::core::String mPipeId;
    const int32_t mAudioThreadCount;
    std::unique_ptr<base::core::ThreadGroup> mAudioThreads;
    base::core::SmartPtr<RemotePluginHostProxyHandlerThread> mReader;
};
